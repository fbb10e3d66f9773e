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
// Over HTTPS the AUTHENTICATE message carries a channel binding to the
// certificate of the TLS connection the handshake runs on, and the target
// name "HTTP/<host>".
//
// With sealing (over plain HTTP only), no SOAP message crosses the network
// in clear: the handshake opens with an empty body (no Authorization, then
// NEGOTIATE), and the AUTHENTICATE request carries the first sealed message.
// The authenticated context (SessionSecurity) is kept with the connection
// it belongs to, so later requests on that connection are sealed with it and
// pass at once; a new network connection starts a new handshake. Answers
// must come sealed: they are unsealed and verified before anything reads
// them, and handed on as plain SOAP. A 401 on an authenticated connection
// means the service dropped the context: the handshake runs again there and
// the message goes sealed anew, once. A plain SOAP answer, or one that does
// not unseal, is an error.
//
// Intermediate answers are read whole and dropped. Failures of the exchange
// or of the NTLM computation are returned as errors.
//
// Thread safety: RoundTrip may be called from several threads at once; each
// call holds a connection of its own (and with it its context) for the
// whole exchange.
#ifndef REMOTESHELL_NTLM_NEGOTIATOR_H_
#define REMOTESHELL_NTLM_NEGOTIATOR_H_

#include "platform/http/http.h"
#include "platform/status/status.h"

namespace remoteshell {

class NtlmNegotiator {
 public:
  // `connections` must outlive the negotiator. With `sealHttp`, messages to
  // http URLs are sealed.
  explicit NtlmNegotiator(platform::http::ConnectionPool* connections, bool sealHttp = false)
      : connections_(connections), seal_http_(sealHttp) {}
  NtlmNegotiator(const NtlmNegotiator&) = delete;
  NtlmNegotiator& operator=(const NtlmNegotiator&) = delete;

  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request);

 private:
  platform::http::ConnectionPool* connections_;
  bool seal_http_;
};

}  // namespace remoteshell

#endif  // REMOTESHELL_NTLM_NEGOTIATOR_H_
