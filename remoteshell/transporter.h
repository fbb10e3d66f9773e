// Transporter: carries one SOAP message to the service and brings back the
// response text. Implementations: the default HTTP transporter with Basic
// credentials, and the NTLM one.
//
// Thread safety: Transport is called once, before any Post. Post is called
// from several tasks at once (a Receive and a Send of one command) and must
// be safe for that; so must Abandon, from any task.
#ifndef REMOTESHELL_TRANSPORTER_H_
#define REMOTESHELL_TRANSPORTER_H_

#include <string>

#include "platform/status/status.h"
#include "remoteshell/endpoint.h"

namespace soap {
class SoapMessage;
}

namespace remoteshell {

class Client;

class Transporter {
 public:
  virtual ~Transporter() = default;

  // Posts `message` to the client's URL with the client's credentials.
  virtual platform::Result<std::string> Post(const Client& client,
                                             const soap::SoapMessage& message) = 0;

  // Prepares the HTTP transport from the endpoint's TLS settings, trusted
  // authorities and timeout.
  virtual platform::Status Transport(const Endpoint& endpoint) = 0;

  // Ends every Post in flight at once by closing its connection (a Receive
  // the service holds, a connect that hangs); each of them fails. Posts
  // begun afterwards are not affected. A transporter whose posts always
  // return promptly by themselves may keep this default, which does nothing.
  virtual void Abandon() {}
  // The same for the posts whose request has not begun to go out (still
  // connecting, or between the legs of an authentication), which the
  // service cannot have acted on. The default does nothing.
  virtual void AbandonUnsent() {}
};

}  // namespace remoteshell

#endif  // REMOTESHELL_TRANSPORTER_H_
