/*
 * Maps case one code point at a time, ASCII by arithmetic and the rest by binary search in
 * constant tables. Whole strings go through one loop, built once for each direction, that decodes,
 * maps and encodes again.
 */
#include "platform/unicode/unicode.h"

#include <algorithm>
#include <iterator>

#include "platform/utf8/utf8.h"

namespace platform::unicode {
namespace {

struct Mapping {
  char32_t from;
  char32_t to;
};

// Entries must ascend by `from`, or the binary search in lookup can miss them.
constexpr Mapping kLowerCase[] = {
#include "platform/unicode/lower_table.inc"
};

constexpr Mapping kUpperCase[] = {
#include "platform/unicode/upper_table.inc"
};

template <size_t N>
char32_t lookup(const Mapping (&table)[N], char32_t c) {
  const Mapping* end = std::end(table);
  const Mapping* found = std::lower_bound(std::begin(table), end, c,
                                          [](const Mapping& m, char32_t v) { return m.from < v; });
  // The search stops at the first entry not below c, which may be a larger one or the end; c then
  // maps to itself.
  return (found != end && found->from == c) ? found->to : c;
}

template <char32_t (*MapRune)(char32_t)>
std::string mapText(std::string_view text) {
  std::string out;
  // Only a first guess: a stray byte becomes U+FFFD, which takes three.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      out.push_back(static_cast<char>(MapRune(byte)));
      ++i;
      continue;
    }
    const utf8::Rune rune = utf8::DecodeRune(text, i);
    utf8::AppendRune(&out, MapRune(rune.code_point));
    i += rune.length;
  }
  return out;
}

}  // namespace

char32_t ToLowerRune(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  return lookup(kLowerCase, c);
}

char32_t ToUpperRune(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - ('a' - 'A') : c;
  return lookup(kUpperCase, c);
}

std::string ToLower(std::string_view utf8) { return mapText<ToLowerRune>(utf8); }

std::string ToUpper(std::string_view utf8) { return mapText<ToUpperRune>(utf8); }

}  // namespace platform::unicode
