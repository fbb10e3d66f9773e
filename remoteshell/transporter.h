// Transporter: carries one SOAP message to the service and brings back the
// response text. It is told once, when it is prepared, where the service is
// (the endpoint's URL, TLS settings and timeout) and who signs in how
// (sign_in.h); every Post then goes there, signed in that way. The
// implementation is clientRequest (client_request.h), the HTTP transport of
// every way of signing in.
//
// Thread safety: Transport is called once, before any Post. Post is called
// from several tasks at once (a Receive and a Send of one command) and must
// be safe for that; so must Abandon, from any task.
#ifndef REMOTESHELL_TRANSPORTER_H_
#define REMOTESHELL_TRANSPORTER_H_

#include <string>

#include "platform/status/status.h"
#include "remoteshell/endpoint.h"
#include "remoteshell/sign_in.h"

namespace soap {
class SoapMessage;
}

namespace remoteshell {

class Transporter {
 public:
  virtual ~Transporter() = default;

  // Posts `message` to the endpoint's URL, signed in as prepared.
  virtual platform::Result<std::string> Post(const soap::SoapMessage& message) = 0;

  // Prepares the HTTP transport from the endpoint's URL, TLS settings,
  // trusted authorities and timeout, and the way of signing in.
  virtual platform::Status Transport(const Endpoint& endpoint, const SignIn& sign_in) = 0;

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
