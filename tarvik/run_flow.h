// The start-up of tarvik: settles the credentials, parses the options and
// then does exactly one of three things: prints the version, writes a client
// certificate and key, or runs one command line on the remote host. Every
// check happens at its place in that order, so the first failing step is the
// one reported.
//
// What the flow itself prints (the version, every error) goes to `out`, one
// line each, and ends with the -failstatus status (default 1) for an error;
// a -failstatus outside 1..255 is refused, with status 1, before anything
// else but -version; only the option parser
// writes to `errors` (status 2). A remote run ends with the remote exit code
// mapped by ProcessStatus. The message of a failed run may be followed by one
// hint line (hint.h).
//
// The remote run itself is a parameter, so that everything up to the first
// request can be exercised without a service; main passes RunOnStandardStreams.
//
// While the run goes on, a RunGuard (run_guard.h) stops it on SIGINT, SIGTERM
// or SIGHUP (status 128 + the signal's number, nothing printed) or when the
// -deadline, counted from the invocation's start, has passed (its message
// "deadline of D exceeded", status 124).
//
// -ntlm makes NTLM the way the client signs in (with -noencryption, without
// sealing); the shared DefaultParameters are only read.
//
// Thread safety: RunTarvik is called once, from the main thread, before any
// other task exists.
#ifndef TARVIK_RUN_FLOW_H_
#define TARVIK_RUN_FLOW_H_

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/status/status.h"
#include "remoteshell/client.h"
#include "remoteshell/endpoint.h"
#include "remoteshell/parameters.h"
#include "remoteshell/run_stop.h"
#include "tarvik/client_certificate.h"
#include "tarvik/options.h"
#include "tarvik/remote_run.h"

namespace tarvik {

// What -version prints: the project's version, as the build sets it.
extern const char* const kVersion;

// The waiting time for response headers when -timeout is zero.
inline constexpr std::chrono::seconds kDefaultTimeout{60};

struct Invocation {
  std::string program;                 // argv[0]
  std::vector<std::string> arguments;  // argv[1..]
  // The values of WINRM_USERNAME and WINRM_PASSWORD, null when unset.
  const char* username_variable = nullptr;
  const char* password_variable = nullptr;
  // The process's own argument vector (argv[0] the program, argv[1..] the
  // arguments above), whose -password values are overwritten with "*" as
  // soon as the options are parsed; null: nothing is overwritten.
  char** argv = nullptr;
  // Set to the exit status of tarvik's own failures once -failstatus is
  // known, for the failures main reports itself (running out of memory);
  // null: not told.
  int* failure_status = nullptr;
  // When the program started; the -deadline counts from here.
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

using RemoteRunFunc = std::function<remoteshell::RunResult(
    const remoteshell::Client& client, const RemoteCommand& command, remoteshell::RunStop& stop)>;

int RunTarvik(const Invocation& invocation, std::FILE* out, std::FILE* errors,
              const RemoteRunFunc& run);

// What a remote run starts from: the endpoint, the command, the time
// limit of the whole run (zero: none) and, for certificate sign-in, the
// client certificate.
struct RunPlan {
  remoteshell::Endpoint endpoint;
  RemoteCommand command;
  std::chrono::nanoseconds deadline{0};
  std::optional<ClientCertificate> client_certificate;
  remoteshell::ShellSettings shell;  // -codepage, -env, -workdir
};

// The checks of a remote run before the client is built, in order: the
// -cacert file is read (its content becomes the endpoint's trusted
// authorities), a command must be given (with -ps, a script, which
// becomes the powershell.exe command line that carries it; a script that is
// not UTF-8 or whose line would be too long for the host is refused here,
// remoteshell/powershell/encoded_command.h), -timeout must parse, -deadline
// must parse and must not be negative (`deadline: negative duration "-5s"`);
// then, with -cert or -key, both must be given ("-cert and -key go
// together"), with -https ("-cert needs -https") and without another way of
// signing in ("-cert excludes -ntlm", "-cert excludes -kerberos"), and
// their files must pass LoadClientCertificate; -hostname must be a host alone (url_host.h: an IPv6
// address goes in brackets), -codepage must be within 1..65535, each -env must
// be NAME=VALUE with a name, and -env and -workdir must be texts XML can
// carry.
platform::Result<RunPlan> PlanRemoteRun(const Options& options);

}  // namespace tarvik

#endif  // TARVIK_RUN_FLOW_H_
