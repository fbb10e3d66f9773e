// AppendString copies runs of bytes that need no escape in one append and
// handles the rest byte by byte. Only bytes of 0x80 and above go through the
// UTF-8 decoder, so ASCII text costs one table look-up per byte.
#include "platform/json/json.h"

#include <array>

#include "platform/utf8/utf8.h"

namespace platform::json {
namespace {

// True for the bytes that cannot be copied as they are.
constexpr std::array<bool, 256> makeNeedsEscape() {
  std::array<bool, 256> escape{};
  for (int c = 0; c < 0x20; ++c) escape[c] = true;
  for (int c = 0x80; c < 0x100; ++c) escape[c] = true;
  escape['"'] = escape['\\'] = escape['<'] = escape['>'] = escape['&'] = true;
  return escape;
}
constexpr std::array<bool, 256> kNeedsEscape = makeNeedsEscape();

void appendEscapedCode(std::string* out, unsigned code) {
  static constexpr char kHex[] = "0123456789abcdef";
  char buffer[6] = {'\\', 'u', kHex[(code >> 12) & 15], kHex[(code >> 8) & 15],
                    kHex[(code >> 4) & 15], kHex[code & 15]};
  out->append(buffer, sizeof buffer);
}

}  // namespace

void AppendString(std::string* out, std::string_view text) {
  out->push_back('"');
  size_t run_start = 0;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kNeedsEscape[c]) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const utf8::Rune rune = utf8::DecodeRune(text, i);
      // A valid character that starts at or above 0x80 is at least two bytes.
      const bool invalid = rune.length == 1;
      if (!invalid && rune.code_point != 0x2028 && rune.code_point != 0x2029) {
        i += rune.length;  // copied with the run
        continue;
      }
      out->append(text.data() + run_start, i - run_start);
      appendEscapedCode(out, invalid ? 0xFFFD : rune.code_point);
      i += rune.length;
      run_start = i;
      continue;
    }
    out->append(text.data() + run_start, i - run_start);
    switch (c) {
      case '"': out->append("\\\""); break;
      case '\\': out->append("\\\\"); break;
      case '\n': out->append("\\n"); break;
      case '\r': out->append("\\r"); break;
      case '\t': out->append("\\t"); break;
      default: appendEscapedCode(out, c);
    }
    ++i;
    run_start = i;
  }
  out->append(text.data() + run_start, i - run_start);
  out->push_back('"');
}

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  AppendString(&out, text);
  return out;
}

}  // namespace platform::json
