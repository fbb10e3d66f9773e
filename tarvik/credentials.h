// The user name and password of a remote run before the command line is
// read: a build-time fallback, replaced by the environment variable when
// that is set to a non-empty value. The result is the option's default; an
// option given on the command line replaces it, even with an empty value.
//
// DecodePassword undoes -encoded: standard base64 (line ends inside the text
// are skipped), after which every trailing carriage return and line feed of
// the decoded text is removed.
//
// Thread safety: pure functions; the fallbacks are constants.
#ifndef TARVIK_CREDENTIALS_H_
#define TARVIK_CREDENTIALS_H_

#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace tarvik {

// Build settings; empty unless the build sets them.
extern const char* const kFallbackUsername;
extern const char* const kFallbackPassword;

// environmentValue is the variable's value, or null when it is not set.
std::string CredentialDefault(std::string_view fallback, const char* environment_value);

platform::Result<std::string> DecodePassword(std::string_view encoded);

}  // namespace tarvik

#endif  // TARVIK_CREDENTIALS_H_
