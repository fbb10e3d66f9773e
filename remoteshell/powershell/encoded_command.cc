#include "remoteshell/powershell/encoded_command.h"

#include <new>

#include "platform/base64/base64.h"
#include "platform/utf8/utf8.h"

namespace remoteshell::powershell {
namespace {

constexpr std::string_view kCommandLead =
    "powershell.exe -NoLogo -NoProfile -NonInteractive -EncodedCommand ";

// Appends the UTF-16LE form of text; fails at the first byte that does not
// start a valid UTF-8 character.
platform::Status appendUtf16le(std::string_view text, std::string* out) {
  for (size_t pos = 0; pos < text.size();) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text, pos);
    if (rune.code_point == platform::utf8::kReplacement && rune.length == 1) {
      return platform::Status::Errorf(platform::ErrorKind::kOther,
                                      "script is not valid UTF-8: bad byte at offset %zu", pos);
    }
    platform::utf8::AppendUtf16le(out, rune.code_point);
    pos += rune.length;
  }
  return platform::OkStatus();
}

}  // namespace

platform::Result<std::string> EncodedCommandLine(std::string_view script) try {
  std::string utf16le;
  utf16le.reserve(2 * (kScriptPrefix.size() + script.size()));
  RETURN_IF_ERROR(appendUtf16le(kScriptPrefix, &utf16le));
  RETURN_IF_ERROR(appendUtf16le(script, &utf16le));
  // Checked before encoding, so that a huge script costs no huge line.
  const size_t length = kCommandLead.size() + (utf16le.size() + 2) / 3 * 4;
  if (length > kMaxCommandLineChars) {
    return platform::Status::Errorf(
        platform::ErrorKind::kOther,
        "script too long: its command line would be %zu characters, the host takes at most %zu",
        length, kMaxCommandLineChars);
  }
  std::string line(kCommandLead);
  line += platform::base64::Encode(utf16le);
  return line;
} catch (const std::bad_alloc&) {
  return platform::Status::OutOfMemory();
}

}  // namespace remoteshell::powershell
