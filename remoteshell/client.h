// Client: the configured connection to one WinRM service: a copy of the
// parameters, who signs in how, the service URL and the transporter that
// carries messages, which was given the URL and the sign-in when it was
// prepared. Built once per run by NewClientWithParameters and never changed
// afterwards; the shells and commands made from it refer to it, so it must
// outlive them. Shells are made by CreateShell (shell.h), runs by Run and
// RunWithInput (run.h).
//
// Thread safety: all methods are const and may be called from several tasks
// at once (the receive loop and the input copy of one command post through
// the same client).
#ifndef REMOTESHELL_CLIENT_H_
#define REMOTESHELL_CLIENT_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status/status.h"
#include "remoteshell/endpoint.h"
#include "remoteshell/parameters.h"
#include "remoteshell/sign_in.h"
#include "remoteshell/transporter.h"

namespace soap {
class SoapMessage;
}

namespace remoteshell {

class Client {
 public:
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  const Parameters& parameters() const { return parameters_; }
  const SignIn& sign_in() const { return sign_in_; }
  const std::string& username() const { return sign_in_.username; }
  const std::string& password() const { return sign_in_.password; }
  const std::string& url() const { return url_; }
  // The endpoint's Timeout: how long one request waits for its answer.
  std::chrono::nanoseconds timeout() const { return timeout_; }
  Transporter& http() const { return *http_; }

  // Posts one message through the transporter; the result comes back unchanged.
  platform::Result<std::string> sendRequest(const soap::SoapMessage& message) const;

 private:
  friend platform::Result<std::unique_ptr<Client>> NewClientWithParameters(
      const Endpoint& endpoint, SignIn sign_in, const Parameters& params);
  Client() = default;

  Parameters parameters_;
  SignIn sign_in_;
  std::string url_;
  std::chrono::nanoseconds timeout_{0};
  std::unique_ptr<Transporter> http_;
};

// Builds the URL, the transporter (the decorator's when one is set, else the
// default one with the parameters' dial function) and prepares its transport
// with the endpoint and `sign_in`. Fails with "Can't parse this key and
// certs: %s".
platform::Result<std::unique_ptr<Client>> NewClientWithParameters(
    const Endpoint& endpoint, SignIn sign_in, const Parameters& params);
// The same, signing in with Basic credentials.
platform::Result<std::unique_ptr<Client>> NewClientWithParameters(
    const Endpoint& endpoint, std::string user, std::string password,
    const Parameters& params);

}  // namespace remoteshell

#endif  // REMOTESHELL_CLIENT_H_
