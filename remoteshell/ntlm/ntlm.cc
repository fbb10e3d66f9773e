/*
 * Routes the base transporter's exchanges through an NTLM negotiator that works on the same
 * connections; the two factories differ only in whether messages over plain HTTP are sealed.
 */
#include "remoteshell/ntlm/ntlm.h"

namespace remoteshell {

platform::Status ClientNTLM::Transport(const Endpoint& endpoint) {
  RETURN_IF_ERROR(clientRequest::Transport(endpoint));
  negotiator_ = std::make_unique<NtlmNegotiator>(connections(), seal_http_);
  // The lambda keeps this bare pointer, so it may run only while negotiator_ still holds the same
  // object.
  NtlmNegotiator* negotiator = negotiator_.get();
  setTransport([negotiator](const platform::http::Request& request) {
    return negotiator->RoundTrip(request);
  });
  return platform::OkStatus();
}

std::unique_ptr<Transporter> NewClientNTLM() { return std::make_unique<ClientNTLM>(true); }

std::unique_ptr<Transporter> NewClientNTLMUnencrypted() {
  return std::make_unique<ClientNTLM>(false);
}

}  // namespace remoteshell
