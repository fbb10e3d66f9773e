#include "remoteshell/ntlm/text.h"

#include <cstdint>
#include <vector>

#include "platform/utf8/utf8.h"

namespace remoteshell::ntlm {
namespace {

// Decodes `utf8` into code points; malformed bytes become U+FFFD.
std::vector<char32_t> CodePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(utf8, i);
    out.push_back(rune.code_point);
    i += rune.length;
  }
  return out;
}

void AppendUnit(uint16_t unit, std::string* out) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

char32_t Upper(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) return cp - 0x20;
  if (cp == 0xFF) return 0x178;
  if (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) return cp - 0x20;
  if (cp >= 0x430 && cp <= 0x44F) return cp - 0x20;
  if (cp >= 0x450 && cp <= 0x45F) return cp - 0x50;
  return cp;
}

}  // namespace

std::string Utf16le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (char32_t cp : CodePoints(utf8)) {
    if (cp >= 0x10000) {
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
  for (char32_t cp : CodePoints(utf8)) platform::utf8::AppendRune(&out, Upper(cp));
  return out;
}

}  // namespace remoteshell::ntlm
