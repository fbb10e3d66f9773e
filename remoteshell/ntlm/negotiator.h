// NtlmNegotiator: wraps the HTTP exchange in NTLM authentication (NTLMv2,
// under the scheme the service offers, "NTLM" or "Negotiate").
//
// Each request runs on one pooled connection. It is first sent without any
// Authorization header, so a connection that authenticated earlier passes at
// once. On a 401 that offers NTLM or Negotiate, the handshake runs on that
// same connection: NEGOTIATE, the service's CHALLENGE, then the request a
// last time with the AUTHENTICATE message; that answer is the result. The
// credentials come from the request's Basic Authorization header
// ("DOMAIN\user" names a domain). A service that offers neither scheme gets
// the Basic header only over HTTPS: over plain HTTP the 401 is the result,
// so that the password never crosses the network in clear.
//
// Intermediate answers are read whole and dropped. Failures of the exchange
// or of the NTLM computation are returned as errors.
//
// Thread safety: RoundTrip may be called from several threads at once; each
// call holds a connection of its own for the whole handshake.
#ifndef REMOTESHELL_NTLM_NEGOTIATOR_H_
#define REMOTESHELL_NTLM_NEGOTIATOR_H_

#include "platform/http/http.h"
#include "platform/status/status.h"

namespace remoteshell {

class NtlmNegotiator {
 public:
  // `connections` must outlive the negotiator.
  explicit NtlmNegotiator(platform::http::ConnectionPool* connections)
      : connections_(connections) {}
  NtlmNegotiator(const NtlmNegotiator&) = delete;
  NtlmNegotiator& operator=(const NtlmNegotiator&) = delete;

  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request);

 private:
  platform::http::ConnectionPool* connections_;
};

}  // namespace remoteshell

#endif  // REMOTESHELL_NTLM_NEGOTIATOR_H_
