/*
 * Converts between UTF-8 bytes and code points, six payload bits per continuation byte, and splits
 * code points into UTF-16LE units. The decoder validates its input, while the two encoders check
 * nothing and only append to the caller's string.
 */
#include "platform/utf8/utf8.h"

namespace platform::utf8 {

Rune DecodeRune(std::string_view text, size_t pos) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) return {lead, 1};
  const Rune invalid{kReplacement, 1};
  size_t length;
  char32_t code_point;
  // The bounds of the second byte exclude overlong forms, surrogates and
  // values above U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  // 0xC0 and 0xC1 are left out because they could only begin overlong forms of values below 0x80.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return invalid;
  }
  // Must precede the reads beyond the lead byte; the subtraction cannot wrap because pos is below
  // text.size().
  if (text.size() - pos < length) return invalid;
  const unsigned char second = byte(pos + 1);
  if (second < low || second > high) return invalid;
  // For E2 82 AC the lead leaves 0x2, this step makes 0x82, and the loop ends at 0x20AC.
  code_point = (code_point << 6) | (second & 0x3F);
  for (size_t i = 2; i < length; ++i) {
    const unsigned char next = byte(pos + i);
    if (next < 0x80 || next > 0xBF) return invalid;
    code_point = (code_point << 6) | (next & 0x3F);
  }
  return {code_point, length};
}

void AppendRune(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // U+00E9 gives C3 A9: the top bits 0x3, then the low six, 0x29.
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void AppendUtf16le(std::string* out, char32_t code_point) {
  const auto append_unit = [out](char32_t unit) {
    out->push_back(static_cast<char>(unit & 0xFF));
    out->push_back(static_cast<char>(unit >> 8));
  };
  if (code_point < 0x10000) {
    append_unit(code_point);
    return;
  }
  // At most 20 bits remain, ten for each surrogate: U+1F600 leaves 0xF600, which gives D83D and
  // DE00.
  const char32_t above = code_point - 0x10000;
  append_unit(0xD800 | (above >> 10));
  append_unit(0xDC00 | (above & 0x3FF));
}

}  // namespace platform::utf8
