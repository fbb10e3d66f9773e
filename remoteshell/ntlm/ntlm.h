// ClientNTLM: the transporter for NTLM authentication. It posts exactly as
// the default transporter does (Basic credentials in every request), over an
// exchange wrapped by the NTLM negotiator, which turns those credentials into
// an NTLMv2 handshake per connection (see negotiator.h).
//
// NewClientNTLM is the transport decorator that the -ntlm option installs:
// each call makes a new, unprepared ClientNTLM with the default dialer, which
// seals every message over plain HTTP. NewClientNTLMUnencrypted makes one
// that sends SOAP unencrypted, for services that allow it.
//
// Thread safety: as for clientRequest: Transport once, then Post from
// several threads at once.
#ifndef REMOTESHELL_NTLM_NTLM_H_
#define REMOTESHELL_NTLM_NTLM_H_

#include <memory>

#include "platform/status/status.h"
#include "remoteshell/endpoint.h"
#include "remoteshell/client_request.h"
#include "remoteshell/ntlm/negotiator.h"
#include "remoteshell/transporter.h"

namespace remoteshell {

class ClientNTLM : public clientRequest {
 public:
  explicit ClientNTLM(bool sealHttp = true) : seal_http_(sealHttp) {}
  ClientNTLM(const ClientNTLM&) = delete;
  ClientNTLM& operator=(const ClientNTLM&) = delete;

  // Prepares the transport as clientRequest does, then wraps it.
  platform::Status Transport(const Endpoint& endpoint) override;

 private:
  bool seal_http_;
  std::unique_ptr<NtlmNegotiator> negotiator_;
};

std::unique_ptr<Transporter> NewClientNTLM();
std::unique_ptr<Transporter> NewClientNTLMUnencrypted();

}  // namespace remoteshell

#endif  // REMOTESHELL_NTLM_NTLM_H_
