/*
 * Converts UTF-8 text to UTF-16LE bytes and to upper-case UTF-8. Both conversions first decode the
 * whole input into code points, and malformed input is replaced instead of reported, so neither
 * has an error result. Upper-casing works on fixed ranges of Latin, Greek and Cyrillic letters,
 * one code point for one, and leaves the rest unchanged.
 */
#include "remoteshell/ntlm_text.h"

#include <cstdint>
#include <vector>

namespace remoteshell::ntlm {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes `utf8` into code points; malformed bytes become U+FFFD.
std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<uint8_t>(utf8[i]);
    int length = 0;
    char32_t cp = 0;
    // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards match no branch; length stays 0 and
    // marks them invalid.
    if (lead < 0x80) {
      length = 1;
      cp = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      cp = lead & 0x07;
    }
    bool valid = length > 0 && i + length <= utf8.size();
    for (int k = 1; valid && k < length; ++k) {
      const auto next = static_cast<uint8_t>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) {
        valid = false;
      } else {
        cp = (cp << 6) | (next & 0x3F);
      }
    }
    // Overlong forms, surrogates and values past U+10FFFF are rejected.
    if (valid && ((length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000) ||
                  (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) {
      valid = false;
    }
    // Just one byte is skipped, so decoding resumes at the very next one: a cut-off E2 82 gives
    // two replacements.
    if (!valid) {
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += length;
  }
  return out;
}

void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUnit(uint16_t unit, std::string* out) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

char32_t Upper(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  // 0xF7 is the division sign; subtracting 0x20 would turn it into the multiplication sign.
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  // 0x3C2, the final sigma, has no capital 0x20 below it and stays as it is.
  if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

}  // namespace

std::string Utf16le(std::string_view utf8) {
  std::string out;
  // Two output bytes per input byte is the upper bound, reached by ASCII.
  out.reserve(utf8.size() * 2);
  for (char32_t cp : CodePoints(utf8)) {
    if (cp >= 0x10000) {
      // Code points past 0xFFFF become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D
      // and DE00, stored as 3D D8 00 DE.
      cp -= 0x10000;
      AppendUnit(static_cast<uint16_t>(0xD800 | (cp >> 10)), &out);
      AppendUnit(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)), &out);
    } else {
      AppendUnit(static_cast<uint16_t>(cp), &out);
    }
  }
  return out;
}

std::string UpperCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (char32_t cp : CodePoints(utf8)) AppendUtf8(Upper(cp), &out);
  return out;
}

}  // namespace remoteshell::ntlm
