// The command line that runs a PowerShell script on the host.
//
// The script travels as -EncodedCommand: the standard base64 (with padding)
// of its UTF-16LE form, so that no quoting for cmd.exe or for PowerShell is
// needed. The script is prefixed with
//   $ProgressPreference = 'SilentlyContinue';
// so that it writes no progress records to its standard error.
//
// The host takes a command line of at most kMaxCommandLineChars characters.
// The line is 66 characters before the base64, and base64 comes in groups
// of 4, so the longest accepted line is 8190 characters: a prefixed script
// of at most 3046 UTF-16 code units, which leaves 3005 for the script itself
// (characters outside the Basic Multilingual Plane count twice).
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_POWERSHELL_ENCODED_COMMAND_H_
#define REMOTESHELL_POWERSHELL_ENCODED_COMMAND_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace remoteshell::powershell {

inline constexpr size_t kMaxCommandLineChars = 8191;  // the host's limit for a command line

// What runs before the script itself.
inline constexpr std::string_view kScriptPrefix = "$ProgressPreference = 'SilentlyContinue';";

// The command line that runs script (a UTF-8 text) in powershell.exe:
//   powershell.exe -NoLogo -NoProfile -NonInteractive -EncodedCommand <base64>
// Fails (kOther) for a script that is not valid UTF-8, naming the offset of
// the first bad byte, and for a line longer than kMaxCommandLineChars:
//   "script too long: its command line would be N characters, the host takes at most 8191"
// (N the whole line's length), and with kOutOfMemory when memory runs out.
platform::Result<std::string> EncodedCommandLine(std::string_view script);

}  // namespace remoteshell::powershell

#endif  // REMOTESHELL_POWERSHELL_ENCODED_COMMAND_H_
