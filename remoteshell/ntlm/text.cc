#include "remoteshell/ntlm/text.h"

#include "platform/utf8/utf8.h"

namespace remoteshell::ntlm {

std::string Utf16le(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size() * 2);
  // Malformed bytes become U+FFFD.
  for (size_t i = 0; i < utf8.size();) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(utf8, i);
    platform::utf8::AppendUtf16le(&out, rune.code_point);
    i += rune.length;
  }
  return out;
}

}  // namespace remoteshell::ntlm
