// The hint: one line after the message of a failed run, starting with
// "hint: ", for the failures a person cannot act on from the message alone
// (a refused sign-in, a service that is not WinRM, a fault, a TLS failure,
// a port that takes no connection). The message itself stays as it is;
// callers may match it.
//
// The hint is chosen by the failure's kind and code, and filled in from the
// facts the transport attached to it (platform::http::ConnectFailure and
// TlsFailure, remoteshell::AnswerFacts) and from how the run was set up
// (HintSetting): never from the message's text. It never holds the
// password.
//
// Thread safety: a pure function.
#ifndef TARVIK_HINT_H_
#define TARVIK_HINT_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/status/status.h"
#include "remoteshell/sign_in.h"

namespace tarvik {

// A hint line is at most this many bytes.
inline constexpr size_t kMaxHintSize = 500;

// How the run was set up, as far as a hint names it.
struct HintSetting {
  std::string url;
  std::string host;
  int64_t port = 0;
  bool https = false;
  bool cacert = false;  // -cacert was given
  remoteshell::SignIn::Way way = remoteshell::SignIn::Way::kBasic;
  std::string username;
  bool credentials = false;  // a user name or a password was given
  // -noencryption under a way that would seal, over plain http.
  bool unsealed = false;
};

// The hint for `failure`, or none.
std::optional<std::string> HintFor(const platform::Status& failure, const HintSetting& setting);

}  // namespace tarvik

#endif  // TARVIK_HINT_H_
