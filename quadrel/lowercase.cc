/*
 * Lower-cases text one character at a time: ASCII is handled by arithmetic without decoding, other
 * characters by a binary search in a constant table.
 */
#include "quadrel/lowercase.h"

#include <algorithm>
#include <iterator>

#include "platform/utf8/utf8.h"

namespace quadrel {
namespace {

struct Mapping {
  char32_t from;
  char32_t to;
};

constexpr Mapping kLowerCase[] = {
#include "quadrel/lowercase_table.inc"
};

}  // namespace

char32_t ToLowerRune(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  const Mapping* end = std::end(kLowerCase);
  // The table must be sorted by from for this search. A miss stops at the next larger entry or at
  // the end, hence both tests below.
  const Mapping* found = std::lower_bound(std::begin(kLowerCase), end, c,
                                          [](const Mapping& m, char32_t v) { return m.from < v; });
  return (found != end && found->from == c) ? found->to : c;
}

std::string ToLower(std::string_view text) {
  std::string out;
  // Only a starting size: an invalid byte grows to the three bytes of U+FFFD.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(ToLowerRune(byte)));
      ++i;
      continue;
    }
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text, i);
    platform::utf8::AppendRune(&out, ToLowerRune(rune.code_point));
    i += rune.length;
  }
  return out;
}

}  // namespace quadrel
