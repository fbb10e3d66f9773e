// Text conversions for NTLM messages: UTF-8 to UTF-16LE, and the upper-casing
// of user names that the NT one-way function applies.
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

// `utf8` with ASCII, Latin-1, Greek and Cyrillic small letters mapped to
// capitals; every other character is kept.
std::string UpperCase(std::string_view utf8);

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_TEXT_H_
