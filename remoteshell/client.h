// Client: the configured connection to one WinRM service: a copy of the
// parameters, who signs in how, the service URL and the transporter that
// carries messages, which was given the URL and the sign-in when it was
// prepared. Built once per run by NewClientWithParameters and never changed
// afterwards; the shells and commands made from it refer to it, so it must
// outlive them.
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
#include "platform/io/io.h"
#include "remoteshell/endpoint.h"
#include "remoteshell/parameters.h"
#include "remoteshell/sign_in.h"
#include "remoteshell/transporter.h"

namespace soap {
class SoapMessage;
}

namespace remoteshell {

class RunStop;
class Shell;

// The outcome of a run: the exit code and the error that ended the run, if
// any. Both are meaningful together (an error may come with 16001 or 0).
// The exit code keeps the service's full value, so that a non-zero code is
// never cut down to 0 on its way to the process status.
struct RunResult {
  int64_t exitCode = 0;
  platform::Status error;
};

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

  // Creates a shell on the service.
  platform::Result<std::unique_ptr<Shell>> CreateShell() const;
  // A shell for a known identifier; sends nothing.
  std::unique_ptr<Shell> NewShell(std::string id) const;

  // Runs one command line in a new shell, copying its output to the writers.
  // With `stop`, the run ends early, cleaning up, when it is stopped
  // (run_stop.h).
  RunResult Run(std::string_view command, platform::Writer& stdout_writer,
                platform::Writer& stderr_writer, RunStop* stop = nullptr) const;
  // The same, and forwards `stdin_reader` to the command's input.
  RunResult RunWithInput(std::string_view command, platform::Writer& stdout_writer,
                         platform::Writer& stderr_writer, platform::Reader& stdin_reader,
                         RunStop* stop = nullptr) const;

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
