// The NTLM way of signing in, for the session negotiator
// (session/negotiator.h): NTLMv2 under the scheme the service offers,
// "NTLM" or "Negotiate", once per network connection.
//
// After the opening 401, the handshake runs on the same connection:
// NEGOTIATE (carrying the domain), the service's CHALLENGE, then the message
// a last time with the AUTHENTICATE message; that answer is the result. When
// sealing, the AUTHENTICATE request carries the first sealed message, and
// the context it leaves (NTLM session security, extended) seals the
// connection's later ones. A 401 that offers neither scheme gets the Basic
// credentials only over HTTPS: over plain HTTP it is the result, so that the
// password never crosses the network in clear.
//
// Over HTTPS the AUTHENTICATE message carries a channel binding to the
// certificate of the TLS connection the handshake runs on, and the target
// name "HTTP/<host>".
//
// Thread safety: Handshake may run on several connections at once; the
// credentials are only read.
#ifndef REMOTESHELL_NTLM_NEGOTIATOR_H_
#define REMOTESHELL_NTLM_NEGOTIATOR_H_

#include <memory>
#include <string>

#include "remoteshell/ntlm/handshake.h"
#include "remoteshell/session/negotiator.h"

namespace remoteshell::ntlm {

// `basic_authorization` is the whole Basic header value for the same
// credentials, sent only where the service offers nothing but Basic over
// HTTPS.
std::unique_ptr<session::ConnectionSignIn> NewNtlmSignIn(Credentials credentials,
                                                         std::string basic_authorization);

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_NEGOTIATOR_H_
