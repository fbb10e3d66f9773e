// The channel binding of an NTLM logon over TLS: the MD5 of a channel
// bindings structure (no addresses) whose application data is
// "tls-server-end-point:" followed by the hash of the server's certificate.
// That hash is the one the certificate is signed with, except that MD5 and
// SHA-1 (and signatures that name no hash) give SHA-256. A service that
// checks the binding refuses a logon made through a TLS connection that
// ends anywhere else, such as a relay with a certificate of its own.
//
// Thread safety: pure functions over an immutable NtlmCrypto.
#ifndef REMOTESHELL_NTLM_CHANNEL_BINDINGS_H_
#define REMOTESHELL_NTLM_CHANNEL_BINDINGS_H_

#include <string>
#include <string_view>

#include "platform/status/status.h"
#include "remoteshell/ntlm/crypto.h"

namespace remoteshell::ntlm {

// The application data for `certificate` (DER).
platform::Result<std::string> TlsServerEndPoint(std::string_view certificate);

// The 16-byte MsvAvChannelBindings value for `certificate` (DER).
platform::Result<std::string> ChannelBindingsHash(const NtlmCrypto& crypto,
                                                  std::string_view certificate);

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_CHANNEL_BINDINGS_H_
