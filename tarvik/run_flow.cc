#include "tarvik/run_flow.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/file/file.h"
#include "platform/trace/trace.h"
#include "remoteshell/kerberos/negotiator.h"
#include "remoteshell/parameters.h"
#include "remoteshell/powershell/encoded_command.h"
#include "remoteshell/request.h"
#include "tarvik/credentials.h"
#include "tarvik/duration.h"
#include "tarvik/exit_status.h"
#include "tarvik/gencert.h"
#include "tarvik/hint.h"
#include "tarvik/run_guard.h"
#include "tarvik/url_host.h"

namespace tarvik {
namespace {

// Prints one line on `out`. A failed write (a closed pipe) changes nothing:
// the status of the run is already decided.
void printLine(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
  std::fputc('\n', out);
  // Flushed on each line because the guard may end the process with _exit, which discards stdio
  // buffers.
  std::fflush(out);
}

// The exit status of tarvik's own failures: -failstatus once it is known.
class FailureReport {
 public:
  FailureReport(std::FILE* out, int* shared) : out_(out), shared_(shared) {}
  void setStatus(int status) {
    status_ = status;
    if (shared_ != nullptr) *shared_ = status;
  }
  int status() const { return status_; }
  // Prints the failure's message; the status to exit with.
  int operator()(const platform::Status& failure) const {
    printLine(out_, failure.message());
    return status_;
  }

 private:
  std::FILE* out_;
  int* shared_;
  int status_ = 1;
};

// The checks of certificate sign-in's options, then its files.
platform::Result<std::optional<ClientCertificate>> planClientCertificate(
    const Options& options) {
  if (options.cert.empty() && options.key.empty()) return std::optional<ClientCertificate>();
  if (options.cert.empty() || options.key.empty()) {
    return platform::Status::Error("-cert and -key go together");
  }
  if (!options.https) return platform::Status::Error("-cert needs -https");
  if (options.ntlm) return platform::Status::Error("-cert excludes -ntlm");
  if (options.kerberos) return platform::Status::Error("-cert excludes -kerberos");
  platform::Result<ClientCertificate> certificate =
      LoadClientCertificate(options.cert, options.key);
  if (!certificate.ok()) return certificate.status();
  return std::optional<ClientCertificate>(std::move(*certificate));
}

// Overwrites the secret values in the process's argument memory, which is
// what the process list (ps, /proc/PID/cmdline) shows; the parsed options
// hold copies.
void hideSecrets(const Invocation& invocation,
                 const std::vector<platform::flags::ValuePlace>& places) {
  if (invocation.argv == nullptr) return;
  for (const platform::flags::ValuePlace& place : places) {
    if (place.argument >= invocation.arguments.size()) continue;
    char* argument = invocation.argv[place.argument + 1];
    if (argument == nullptr || place.offset + place.length > std::strlen(argument)) continue;
    std::memset(argument + place.offset, '*', place.length);
  }
}

// The shell settings of -codepage, -env and -workdir, checked.
platform::Result<remoteshell::ShellSettings> shellSettings(const Options& options) {
  remoteshell::ShellSettings settings;
  if (options.codepage < 1 || options.codepage > 65535) {
    return platform::Status::Errorf("-codepage %lld: a code page is a number from 1 to 65535",
                                    static_cast<long long>(options.codepage));
  }
  settings.codepage = options.codepage;
  for (const std::string& entry : options.env) {
    RETURN_IF_ERROR(remoteshell::CheckXmlText(entry, "-env value"));
    size_t equals = entry.find('=');
    if (equals == std::string::npos) {
      return platform::Status::Error("-env " + QuoteDuration(entry) + ": want NAME=VALUE");
    }
    if (equals == 0) {
      return platform::Status::Error("-env " + QuoteDuration(entry) +
                                     ": the name before \"=\" is empty");
    }
    settings.environment.push_back({entry.substr(0, equals), entry.substr(equals + 1)});
  }
  RETURN_IF_ERROR(remoteshell::CheckXmlText(options.workdir, "-workdir value"));
  settings.working_directory = options.workdir;
  return settings;
}

}  // namespace

platform::Result<RunPlan> PlanRemoteRun(const Options& options) {
  std::string cacert;
  if (!options.cacert.empty()) {
    platform::Result<std::string> content = platform::ReadWholeFile(options.cacert);
    if (!content.ok()) return content.status();
    cacert = std::move(content).value();
  }

  if (options.arguments.empty() || options.arguments[0].empty()) {
    return platform::Status::Error(
        "ERROR: Please enter the command to execute on the command line");
  }
  RemoteCommand command{options.arguments[0], options.ps};
  if (options.ps) {
    platform::Result<std::string> line = remoteshell::powershell::EncodedCommandLine(command.line);
    if (!line.ok()) return line.status();
    command.line = std::move(line).value();
  }

  platform::Result<std::chrono::nanoseconds> timeout = ParseUnitDuration(options.timeout);
  if (!timeout.ok()) return timeout.status();
  std::chrono::nanoseconds wait = *timeout;
  if (wait == std::chrono::nanoseconds(0)) wait = kDefaultTimeout;

  platform::Result<std::chrono::nanoseconds> deadline = ParseUnitDuration(options.deadline);
  if (!deadline.ok()) return deadline.status();
  if (*deadline < std::chrono::nanoseconds(0)) {
    return platform::Status::Error("deadline: negative duration " +
                                   QuoteDuration(options.deadline));
  }

  platform::Result<std::optional<ClientCertificate>> certificate =
      planClientCertificate(options);
  if (!certificate.ok()) return certificate.status();
  platform::Result<std::string> host = UrlHost(options.hostname);
  if (!host.ok()) return host.status();

  platform::Result<remoteshell::ShellSettings> shell = shellSettings(options);
  if (!shell.ok()) return shell.status();

  RunPlan plan;
  plan.endpoint = remoteshell::NewEndpoint(std::move(host).value(), options.port, options.https,
                                           options.insecure, std::move(cacert), wait);
  plan.command = std::move(command);
  plan.deadline = *deadline;
  plan.client_certificate = std::move(*certificate);
  plan.shell = std::move(shell).value();
  return plan;
}

int RunTarvik(const Invocation& invocation, std::FILE* out, std::FILE* errors,
              const RemoteRunFunc& run) {
  std::string username = CredentialDefault(kFallbackUsername, invocation.username_variable);
  std::string password = CredentialDefault(kFallbackPassword, invocation.password_variable);
  ParsedOptions parsed = ParseOptions(invocation.program, invocation.arguments,
                                      std::move(username), std::move(password), errors);
  hideSecrets(invocation, parsed.secret_places);
  if (parsed.outcome != platform::flags::ParseOutcome::kOk) return 2;
  Options& options = parsed.options;

  if (options.version) {
    printLine(out, kVersion);
    return 0;
  }

  FailureReport report(out, invocation.failure_status);
  if (options.failstatus < 1 || options.failstatus > 255) {
    return report(platform::Status::Errorf(
        "-failstatus %lld: an exit status for tarvik's failures is a number from 1 to 255",
        static_cast<long long>(options.failstatus)));
  }
  report.setStatus(static_cast<int>(options.failstatus));

  if (options.encoded) {
    platform::Result<std::string> decoded = DecodePassword(options.password);
    if (!decoded.ok()) return report(decoded.status());
    options.password = std::move(decoded).value();
  }

  if (options.gencert) {
    platform::Status written = GenerateCertificateFiles(options.certsize);
    if (!written.ok()) return report(written);
    return 0;
  }

  if (options.kerberos && options.ntlm) {
    return report(platform::Status::Error("-kerberos and -ntlm exclude each other"));
  }
  if (!options.kerberos && !options.spn.empty()) {
    return report(platform::Status::Error("-spn needs -kerberos"));
  }
  if (!options.kerberos && options.delegate) {
    return report(platform::Status::Error("-delegate needs -kerberos"));
  }

  platform::Result<RunPlan> plan = PlanRemoteRun(options);
  if (!plan.ok()) return report(plan.status());

  // Opened before anything is sent; nothing is traced without it.
  std::shared_ptr<platform::Trace> trace;
  if (!options.trace.empty()) {
    platform::Result<std::unique_ptr<platform::Trace>> opened =
        platform::Trace::Open(options.trace, invocation.started);
    if (!opened.ok()) return report(opened.status());
    trace = std::move(*opened);
    trace->Write("tarvik " + std::string(kVersion) + ": the command line \"" + plan->command.line +
                 "\" at " + plan->endpoint.url());
  }

  remoteshell::SignIn sign_in;
  sign_in.way = options.ntlm ? remoteshell::SignIn::Way::kNtlm : remoteshell::SignIn::Way::kBasic;
  sign_in.username = options.username;
  sign_in.password = options.password;
  sign_in.seal_http = !options.noencryption;
  if (options.kerberos) {
    // The credentials are got once, before anything is sent.
    platform::Result<std::shared_ptr<const remoteshell::KerberosSignIn>> kerberos =
        remoteshell::NewKerberosSignIn(options.username, options.password, options.spn,
                                       options.hostname, options.delegate);
    if (!kerberos.ok()) return report(kerberos.status());
    sign_in.way = remoteshell::SignIn::Way::kKerberos;
    sign_in.kerberos = std::move(*kerberos);
  }
  HintSetting hint_setting;
  hint_setting.url = plan->endpoint.url();
  hint_setting.host = plan->endpoint.Host;
  hint_setting.port = plan->endpoint.Port;
  hint_setting.https = plan->endpoint.HTTPS;
  hint_setting.cacert = !options.cacert.empty();
  hint_setting.username = options.username;
  hint_setting.credentials = !options.username.empty() || !options.password.empty();
  hint_setting.unsealed = options.noencryption && !options.https &&
                          (options.ntlm || options.kerberos);
  if (plan->client_certificate) {
    // The certificate alone signs in: no user name or password goes out.
    sign_in = remoteshell::SignIn();
    sign_in.way = remoteshell::SignIn::Way::kCertificate;
    sign_in.client_certificate = std::move(plan->client_certificate->certificate_pem);
    sign_in.client_key = std::move(plan->client_certificate->key_pem);
  }
  hint_setting.way = sign_in.way;
  // The shared defaults stay as they are; the client takes its own copy.
  remoteshell::Parameters parameters = remoteshell::DefaultParameters();
  parameters.shell = plan->shell;
  parameters.trace = trace;

  // An empty -cacert file holds no certificate, but an empty CACert would
  // leave the system's trust in place of the authorities asked for.
  if (!options.cacert.empty() && plan->endpoint.CACert.empty()) {
    return report(platform::Status::Error(
                           "Can't parse this key and certs: Unable to read certificates"));
  }

  platform::Result<std::unique_ptr<remoteshell::Client>> client =
      remoteshell::NewClientWithParameters(plan->endpoint, std::move(sign_in), parameters);
  if (!client.ok()) return report(client.status());

  RunGuard::Clock::time_point deadline = RunGuard::Clock::time_point::max();
  if (plan->deadline > std::chrono::nanoseconds(0)) {
    deadline = invocation.started +
               std::chrono::duration_cast<RunGuard::Clock::duration>(plan->deadline);
  }
  remoteshell::RunStop stop;
  platform::Result<std::unique_ptr<RunGuard>> guard =
      RunGuard::Start(stop, deadline, "deadline of " + FormatDuration(plan->deadline) + " exceeded");
  if (!guard.ok()) return report(guard.status());
  remoteshell::RunResult result = run(**client, plan->command, stop);
  (*guard)->Finish();

  if ((*guard)->deadline_passed()) {
    if (trace != nullptr) trace->Write("end: " + (*guard)->deadline_message());
    printLine(out, (*guard)->deadline_message());
    return kDeadlineStatus;
  }
  if ((*guard)->stop_signal() != 0) {
    if (trace != nullptr) {
      trace->Write("end: stopped by signal " + std::to_string((*guard)->stop_signal()));
    }
    return 128 + (*guard)->stop_signal();
  }
  if (!result.error.ok()) {
    std::optional<std::string> hint = HintFor(result.error, hint_setting);
    if (trace != nullptr) {
      trace->Write("end: failed: " + result.error.message());
      if (hint) trace->Write(*hint);
    }
    report(result.error);
    if (hint) printLine(out, *hint);
    return report.status();
  }
  if (trace != nullptr) {
    trace->Write("end: the command's exit code " + std::to_string(result.exit_code));
  }
  return ProcessStatus(result.exit_code);
}

}  // namespace tarvik
