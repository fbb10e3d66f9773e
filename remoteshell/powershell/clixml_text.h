// The text of serialized records: XML's character references and
// PowerShell's escapes of UTF-16 code units. Internal to the decoder.
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_POWERSHELL_CLIXML_TEXT_H_
#define REMOTESHELL_POWERSHELL_CLIXML_TEXT_H_

#include <string>
#include <string_view>

namespace remoteshell::powershell::internal {

// Appends the character that the reference "&name;" stands for (one of the
// five named entities, "#NN" or "#xHH"); false when name is none of them or
// names a character XML does not allow.
bool AppendEntity(std::string_view name, std::string* out);

// Appends text with each "_xHHHH_" (4 hex digits of either case) replaced by
// its UTF-16 code unit in UTF-8; a high and a low surrogate in a row make one
// character, a lone surrogate U+FFFD. Everything else is copied.
void AppendUnescaped(std::string_view text, std::string* out);

}  // namespace remoteshell::powershell::internal

#endif  // REMOTESHELL_POWERSHELL_CLIXML_TEXT_H_
