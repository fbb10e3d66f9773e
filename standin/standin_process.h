// Test support for the remote-run tests: the stand-in WinRM service as a
// child process, test certificates, and where the real programs are built.
// The programs themselves are run with platform/testing/process.h.
//
// StandinProcess starts winrm_standin.py on a free loopback port, records
// every request it receives into a file of its own, and stops the service
// when destroyed.
//
// Thread safety: none; one test thread uses these objects.
#ifndef STANDIN_STANDIN_PROCESS_H_
#define STANDIN_STANDIN_PROCESS_H_

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/status/status.h"

namespace standin {

struct RecordedRequest {
  int conn = 0;        // connection number, from 1, in accept order
  int seq = 0;         // request number on that connection, from 1
  std::string action;  // create, command, receive, send, signal, delete, unknown
  double at = 0;       // when it arrived, in seconds on the service's monotonic clock
  std::map<std::string, std::string> headers;
  std::string body;     // as it crossed the wire
  // A Signal's CommandId and Code; empty for other requests.
  std::string command;
  std::string code;
  // A Command's command line as the service reads it (XML line ends
  // normalised, references resolved); empty for other requests.
  std::string command_line;
  // When that command line is `powershell.exe ... -EncodedCommand X`: the
  // script X carries (decoded, without the $ProgressPreference prefix), and
  // whether it started with that prefix; empty and false otherwise.
  std::string script;
  bool script_prefixed = false;
  bool sealed = false;  // the body was a sealed message (action: from its content)
  std::string refused;  // why the service refused to read it, or empty
  // Over plain HTTP: the client had closed its side of the connection when
  // the service had read the request, so it gave the request up before the
  // service saw it (a service slow to read records it late).
  bool given_up = false;
  // With --record-session-key: the NTLM logon's exported session key, in
  // hexadecimal; empty before the logon.
  std::string session_key;
  // Under --auth certificate, what it saw (certificate_auth.py): upn,
  // thumbprint, issuer_thumbprint, client_auth ("true"/"false"),
  // authorization, and account or refused.
  std::map<std::string, std::string> certificate;
  // A Create's options by name, environment variables in order, and working
  // directory, as the service read them; empty for other requests.
  std::map<std::string, std::string> options;
  std::vector<std::pair<std::string, std::string>> environment;
  std::string workdir;
  // Under Kerberos, once the connection has signed in: the principals, the
  // scheme, and whether a ticket was delegated and the channel bound.
  std::string kerberos_client;
  std::string kerberos_service;
  std::string kerberos_scheme;
  bool kerberos_delegated = false;
  bool kerberos_bound = false;
  std::string kerberos_refused;  // why a sign-in was refused, or empty
};

// With --record-answers.
struct RecordedAnswer {
  int conn = 0;
  int seq = 0;  // of the request it answers
  int status = 0;
  std::string content_type;
  bool sealed = false;
  std::string body;  // its first 4 KiB as sent
};

class StandinProcess {
 public:
  // Starts the service with `args` (see standin/README.md) and waits until
  // it listens.
  static platform::Result<std::unique_ptr<StandinProcess>> Start(
      const std::vector<std::string>& args = {});

  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;
  ~StandinProcess();

  // A TLS-terminating relay (tls_relay.py) with `cert` and `key` of its
  // own, in front of the service listening on `target_port`. It records
  // nothing.
  static platform::Result<std::unique_ptr<StandinProcess>> StartRelay(int target_port,
                                                                      const std::string& cert,
                                                                      const std::string& key);

  int port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }

  // The requests received so far, in arrival order.
  std::vector<RecordedRequest> Requests() const;
  // Only those of one action.
  std::vector<RecordedRequest> Requests(const std::string& action) const;
  // The actions of the requests received so far, in arrival order.
  std::vector<std::string> Actions() const;
  // The answers, in the order they were sent (--record-answers).
  std::vector<RecordedAnswer> Answers() const;
  // Waits (up to 20 s) until the service has received `count` requests of
  // `action`; false if it has not by then.
  bool AwaitRequests(const std::string& action, size_t count = 1) const;

 private:
  StandinProcess() = default;
  platform::Status launch(const std::string& script, const std::vector<std::string>& args);

  pid_t pid_ = -1;
  int control_fd_ = -1;  // the service exits when this pipe closes
  int port_ = 0;
  std::string record_path_;
};

// A CA, and a server certificate for 127.0.0.1, ::1 and localhost signed by it
// with `digest` ("sha256", "sha384", ...), written into `dir` with the
// openssl command.
struct TestCertificates {
  std::string ca_cert;
  std::string server_cert;
  std::string server_key;
  std::string other_ca_cert;  // a CA that did not sign the server certificate
};
platform::Result<TestCertificates> MakeTestCertificates(const std::string& dir,
                                                        const std::string& digest = "sha256");

// The CommandId a request's body names (a Receive's stream, a Signal), or
// "" when it names none.
std::string CommandIdOf(const RecordedRequest& request);

// Path of the built program `name` (e.g. "tarvik/tarvik") in the build tree.
std::string BuiltProgram(const std::string& relative_path);

// Polls `done` every 20 ms for up to 20 s; whether it came true by then.
bool AwaitTrue(const std::function<bool()>& done);

}  // namespace standin

#endif  // STANDIN_STANDIN_PROCESS_H_
