// Unicode character classes and simple case mapping of UTF-8 text.
//
// Case mapping replaces every character by its simple (one-to-one) lower- or
// upper-case form; characters without one are kept, and each byte that is
// not part of valid UTF-8 becomes U+FFFD. The mapping tables are generated
// from the Unicode character database (gen_case_tables.py beside this file)
// and are constant data, so nothing runs at start-up.
//
// White space is the Unicode White_Space property: the ASCII controls TAB to
// CR, SPACE, U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029,
// U+202F, U+205F and U+3000. SpaceAt and SpaceBefore look at the UTF-8 bytes
// directly, so scanning a line for white space decodes nothing.
//
// Thread safety: pure functions.
#ifndef PLATFORM_UNICODE_UNICODE_H_
#define PLATFORM_UNICODE_UNICODE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::unicode {

char32_t ToLowerRune(char32_t code_point);
char32_t ToUpperRune(char32_t code_point);

std::string ToLower(std::string_view utf8);
std::string ToUpper(std::string_view utf8);

// Length in bytes of the white-space character that starts at text[pos], or
// 0 when none does (bytes that are not valid UTF-8 never are). pos must be
// less than text.size(). Inline: line scanners call it for every byte.
inline size_t SpaceAt(std::string_view text, size_t pos) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const size_t left = text.size() - pos;
  const unsigned char c = byte(pos);
  if ((c >= '\t' && c <= '\r') || c == ' ') return 1;
  if (c == 0xC2 && left >= 2 && (byte(pos + 1) == 0x85 || byte(pos + 1) == 0xA0)) return 2;
  if (left < 3) return 0;
  const unsigned char c1 = byte(pos + 1), c2 = byte(pos + 2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;
  if (c == 0xE2 && c1 == 0x80 &&
      ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;
  return 0;
}

// Length in bytes of the white-space character that ends just before
// text[end], or 0.
inline size_t SpaceBefore(std::string_view text, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (SpaceAt(text.substr(0, end), end - len) == len) return len;
  }
  return 0;
}

// Whether a and b are equal when ASCII letters are folded to one case, as
// protocol tokens (header names, media types, schemes) are compared.
inline bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace platform::unicode

#endif  // PLATFORM_UNICODE_UNICODE_H_
