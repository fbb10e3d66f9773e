#include "textfsm/subject.h"

#include <algorithm>

#include "platform/utf8/utf8.h"

namespace textfsm {
namespace {

bool isStrayByte(const platform::utf8::Rune& rune) {
  return rune.code_point == platform::utf8::kReplacement && rune.length == 1;
}

}  // namespace

void MatchSubject::Reset(std::string_view line) {
  line_ = line;
  text_ = line;
  offsets_.clear();
  ascii_ = std::all_of(line.begin(), line.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii_) return;
  bool stray = false;
  for (size_t i = 0; i < line.size() && !stray;) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(line, i);
    stray = isStrayByte(rune);
    i += rune.length;
  }
  if (!stray) return;
  repaired_.clear();
  for (size_t i = 0; i < line.size();) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(line, i);
    if (isStrayByte(rune)) {
      // Every byte of the replacement stands for the stray byte.
      const size_t before = repaired_.size();
      platform::utf8::AppendRune(&repaired_, platform::utf8::kReplacement);
      offsets_.insert(offsets_.end(), repaired_.size() - before, static_cast<uint32_t>(i));
    } else {
      // A character kept as it is maps byte for byte, so that a group
      // ending or starting inside it (\C) takes the same bytes as in a
      // line without stray bytes.
      repaired_.append(line.substr(i, rune.length));
      for (size_t k = 0; k < rune.length; ++k) offsets_.push_back(static_cast<uint32_t>(i + k));
    }
    i += rune.length;
  }
  offsets_.push_back(static_cast<uint32_t>(line.size()));
  text_ = repaired_;
}

std::string_view MatchSubject::Original(std::string_view piece) const {
  if (offsets_.empty()) return piece;
  const size_t start = static_cast<size_t>(piece.data() - repaired_.data());
  const size_t from = offsets_[start];
  return line_.substr(from, offsets_[start + piece.size()] - from);
}

}  // namespace textfsm
