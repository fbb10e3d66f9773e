#include "remoteshell/ntlm/text.h"

#include <cstdint>
#include <vector>

#include "platform/utf8/utf8.h"

namespace remoteshell::ntlm {
namespace {

// Decodes `utf8` into code points; malformed bytes become U+FFFD.
std::vector<char32_t> codePoints(std::string_view utf8) {
  std::vector<char32_t> out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(utf8, i);
    out.push_back(rune.code_point);
    i += rune.length;
  }
  return out;
}

void appendUnit(uint16_t unit, std::string* out) {
  out->push_back(static_cast<char>(unit & 0xFF));
  out->push_back(static_cast<char>(unit >> 8));
}

}  // namespace

std::string Utf16le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  for (char32_t cp : codePoints(utf8)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      appendUnit(static_cast<uint16_t>(0xD800 | (cp >> 10)), &out);
      appendUnit(static_cast<uint16_t>(0xDC00 | (cp & 0x3FF)), &out);
    } else {
      appendUnit(static_cast<uint16_t>(cp), &out);
    }
  }
  return out;
}

}  // namespace remoteshell::ntlm
