// Text conversion for NTLM messages: UTF-8 to UTF-16LE.
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_NTLM_TEXT_H_
#define REMOTESHELL_NTLM_TEXT_H_

#include <string>
#include <string_view>

namespace remoteshell::ntlm {

// UTF-16LE bytes of `utf8`. A byte sequence that is not valid UTF-8 becomes
// U+FFFD per bad byte, so every input has an encoding.
std::string Utf16le(std::string_view utf8);

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_TEXT_H_
