// UTF-8 decoding, one character at a time, and the UTF-8 and UTF-16LE forms
// of a character.
//
// DecodeRune reads the character that starts at text[pos]. Well-formed UTF-8
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF)
// gives its code point and length; any other byte gives kReplacement with
// length 1, so every byte that is not part of a valid character is replaced
// on its own and decoding resumes at the next byte.
//
// Thread safety: pure functions.
#ifndef PLATFORM_UTF8_UTF8_H_
#define PLATFORM_UTF8_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

struct Rune {
  char32_t code_point;
  size_t length;  // bytes consumed, at least 1
};

// pos must be less than text.size().
Rune DecodeRune(std::string_view text, size_t pos);

// Appends the UTF-8 form of code_point (which must be a valid scalar value).
void AppendRune(std::string* out, char32_t code_point);

// Appends the UTF-16LE form of code_point (which must be a valid scalar
// value): one code unit, or a surrogate pair above U+FFFF.
void AppendUtf16le(std::string* out, char32_t code_point);

}  // namespace platform::utf8

#endif  // PLATFORM_UTF8_UTF8_H_
