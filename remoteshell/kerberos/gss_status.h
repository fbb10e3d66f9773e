// The words of a failed GSSAPI call, for people: the library's own text
// together with what the user can do about the usual causes (no ticket,
// an unknown principal, clocks apart, a wrong password, an unknown or
// unreachable realm, a service that fails to prove itself).
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_KERBEROS_GSS_STATUS_H_
#define REMOTESHELL_KERBEROS_GSS_STATUS_H_

#include <gssapi/gssapi.h>

#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace remoteshell::kerberos {

// The library's text for a major and minor status, one line.
std::string LibraryText(OM_uint32 major, OM_uint32 minor);

// What was being done when the call failed.
enum class Step {
  kAcquire,   // getting the user's credentials
  kInitiate,  // making the first token (tickets are fetched here)
  kComplete,  // taking the service's answering token
};

// One line naming `client` (the user principal, or a description of it),
// `service` (the service principal) and the likely cause.
platform::Status SignInError(Step step, OM_uint32 major, OM_uint32 minor,
                             std::string_view client, std::string_view service);

}  // namespace remoteshell::kerberos

#endif  // REMOTESHELL_KERBEROS_GSS_STATUS_H_
