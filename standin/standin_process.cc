#include "standin/standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <thread>

#include "platform/testing/process.h"

namespace standin {
namespace {

using platform::Result;
using platform::Status;

std::vector<char*> cStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string BuiltProgram(const std::string& relative_path) {
  return std::string(STANDIN_BINARY_DIR) + "/" + relative_path;
}

bool AwaitTrue(const std::function<bool()>& done) {
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       std::chrono::steady_clock::now() < until;) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

Result<std::unique_ptr<StandinProcess>> StandinProcess::Start(
    const std::vector<std::string>& args) {
  std::unique_ptr<StandinProcess> process(new StandinProcess());
  char record_template[] = "/tmp/standin-record-XXXXXX";
  int record_fd = mkstemp(record_template);
  if (record_fd < 0) return Status::Errorf("mkstemp: %s", strerror(errno));
  close(record_fd);
  process->record_path_ = record_template;
  std::vector<std::string> all = {"--record", process->record_path_};
  all.insert(all.end(), args.begin(), args.end());
  RETURN_IF_ERROR(process->launch("winrm_standin.py", all));
  return process;
}

Result<std::unique_ptr<StandinProcess>> StandinProcess::StartRelay(int target_port,
                                                                   const std::string& cert,
                                                                   const std::string& key) {
  std::unique_ptr<StandinProcess> process(new StandinProcess());
  RETURN_IF_ERROR(process->launch("tls_relay.py", {"--cert", cert, "--key", key, "--target-port",
                                                   std::to_string(target_port)}));
  return process;
}

Status StandinProcess::launch(const std::string& script, const std::vector<std::string>& args) {
  StandinProcess* process = this;
  // Debian's python3, which has the python3-gssapi module of the Kerberos
  // sign-in (another python3 first on the PATH may not).
  std::vector<std::string> argv = {"/usr/bin/python3"};
  if (access(argv[0].c_str(), X_OK) != 0) argv = {"/usr/bin/env", "python3"};
  for (const std::string& arg : {std::string(STANDIN_SOURCE_DIR) + "/standin/" + script,
                                 std::string("--port"), std::string("0"),
                                 std::string("--exit-on-stdin-eof")}) {
    argv.push_back(arg);
  }
  argv.insert(argv.end(), args.begin(), args.end());
  auto argv_c = cStrings(argv);
  // The service's standard error goes to a file without a name, read when
  // it does not start (or, with STANDIN_STDERR set, to this process's).
  char errors_template[] = "/tmp/standin-errors-XXXXXX";
  const int errors = mkostemp(errors_template, O_CLOEXEC);
  if (errors < 0) return Status::Errorf("mkstemp: %s", strerror(errno));
  unlink(errors_template);
  int control[2], out[2];
  if (pipe2(control, O_CLOEXEC) != 0) {
    close(errors);
    return Status::Errorf("pipe: %s", strerror(errno));
  }
  if (pipe2(out, O_CLOEXEC) != 0) {
    for (int fd : {errors, control[0], control[1]}) close(fd);
    return Status::Errorf("pipe: %s", strerror(errno));
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(control[0], 0);
    dup2(out[1], 1);
    if (getenv("STANDIN_STDERR") == nullptr) dup2(errors, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv(argv_c[0], argv_c.data());
    _exit(127);
  }
  close(control[0]);
  close(out[1]);
  if (pid < 0) {
    const int error = errno;
    for (int fd : {errors, control[1], out[0]}) close(fd);
    return Status::Errorf("the stand-in service did not start: fork: %s", strerror(error));
  }
  process->pid_ = pid;
  process->control_fd_ = control[1];

  std::string line;
  const int64_t started = nowMs();
  const int64_t deadline = started + 15000;
  bool ended = false;  // its output ended before a whole line
  char c;
  while (nowMs() < deadline) {
    pollfd fd = {out[0], POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    const ssize_t got = read(out[0], &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got != 1) {
      ended = true;
      break;
    }
    if (c == '\n') break;
    line.push_back(c);
  }
  close(out[0]);
  if (line.rfind("PORT ", 0) != 0) {
    // What it wrote on its standard error, its last 2 KiB.
    std::string written(2048, '\0');
    const off_t size = lseek(errors, 0, SEEK_END);
    const off_t from = size > 2048 ? size - 2048 : 0;
    const ssize_t got = pread(errors, written.data(), written.size(), from);
    written.resize(got > 0 ? static_cast<size_t>(got) : 0);
    close(errors);
    return Status::Errorf(
        "the stand-in service did not start (it said \"%s\" and %s after %lld ms; its errors: "
        "\"%s\")",
        line.c_str(), ended ? "ended its output" : "was still starting",
        static_cast<long long>(nowMs() - started), written.c_str());
  }
  close(errors);
  process->port_ = std::atoi(line.c_str() + 5);
  return platform::OkStatus();
}

StandinProcess::~StandinProcess() {
  // Closing the pipe tells the service to exit, and SIGTERM follows. waitpid then blocks until the
  // child is gone, so no zombie remains and the child no longer writes the record when it is
  // unlinked.
  if (control_fd_ >= 0) close(control_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
  }
  if (!record_path_.empty()) unlink(record_path_.c_str());
}

std::vector<RecordedRequest> StandinProcess::Requests() const {
  std::vector<RecordedRequest> out;
  std::ifstream in(record_path_);
  std::string line;
  while (std::getline(in, line)) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || json.value("answer", false)) continue;
    RecordedRequest request;
    request.conn = json.value("conn", 0);
    request.seq = json.value("seq", 0);
    request.action = json.value("action", "");
    request.at = json.value("at", 0.0);
    request.body = json.value("body", "");
    request.command = json.value("command", "");
    request.code = json.value("code", "");
    request.command_line = json.value("command_line", "");
    request.script = json.value("script", "");
    request.script_prefixed = json.value("script_prefixed", false);
    request.sealed = json.value("sealed", false);
    request.refused = json.value("refused", "");
    request.given_up = json.value("given_up", false);
    request.session_key = json.value("session_key", "");
    if (json.contains("certificate")) {
      for (auto& [name, value] : json["certificate"].items()) {
        request.certificate[name] = value.is_string() ? value.get<std::string>() : value.dump();
      }
    }
    request.workdir = json.value("workdir", "");
    if (json.contains("options")) {
      for (auto& [name, value] : json["options"].items()) {
        request.options[name] = value.get<std::string>();
      }
    }
    if (json.contains("environment")) {
      for (auto& pair : json["environment"]) {
        request.environment.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
      }
    }
    if (json.contains("kerberos")) {
      const auto& kerberos = json["kerberos"];
      request.kerberos_client = kerberos.value("client", "");
      request.kerberos_service = kerberos.value("service", "");
      request.kerberos_scheme = kerberos.value("scheme", "");
      request.kerberos_delegated = kerberos.value("delegated", false);
      request.kerberos_bound = kerberos.value("bound", false);
      request.kerberos_refused = kerberos.value("refused", "");
    }
    if (json.contains("headers")) {
      for (auto& [name, value] : json["headers"].items()) {
        request.headers[name] = value.get<std::string>();
      }
    }
    out.push_back(std::move(request));
  }
  return out;
}

std::vector<RecordedAnswer> StandinProcess::Answers() const {
  std::vector<RecordedAnswer> out;
  std::ifstream in(record_path_);
  std::string line;
  while (std::getline(in, line)) {
    auto json = nlohmann::json::parse(line, nullptr, false);
    if (json.is_discarded() || !json.value("answer", false)) continue;
    RecordedAnswer answer;
    answer.conn = json.value("conn", 0);
    answer.seq = json.value("seq", 0);
    answer.status = json.value("status", 0);
    answer.content_type = json.value("content_type", "");
    answer.sealed = json.value("sealed", false);
    answer.body = json.value("body", "");
    out.push_back(std::move(answer));
  }
  return out;
}

std::vector<RecordedRequest> StandinProcess::Requests(const std::string& action) const {
  std::vector<RecordedRequest> out;
  // Requests() returns a temporary that lives until the loop ends, so its elements can be moved
  // out.
  for (auto& request : Requests()) {
    if (request.action == action) out.push_back(std::move(request));
  }
  return out;
}

std::vector<std::string> StandinProcess::Actions() const {
  std::vector<std::string> actions;
  for (const RecordedRequest& request : Requests()) actions.push_back(request.action);
  return actions;
}

bool StandinProcess::AwaitRequests(const std::string& action, size_t count) const {
  return AwaitTrue([&] { return Requests(action).size() >= count; });
}

std::string CommandIdOf(const RecordedRequest& request) {
  static const std::regex id("CommandId=\"([^\"]+)\"");
  std::smatch match;
  return std::regex_search(request.body, match, id) ? match[1].str() : "";
}

Result<TestCertificates> MakeTestCertificates(const std::string& dir, const std::string& digest) {
  TestCertificates certs{dir + "/ca.pem", dir + "/server.pem", dir + "/server.key",
                         dir + "/other-ca.pem"};
  std::ostringstream script;
  script << "set -e; cd '" << dir << "'\n"
         << "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
            "-subj '/CN=Stand-in Test CA' 2>/dev/null\n"
         << "openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem "
            "-days 2 -subj '/CN=Other Test CA' 2>/dev/null\n"
         << "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr "
            "-subj '/CN=localhost' 2>/dev/null\n"
         << "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\\n' > ext.cnf\n"
         << "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out server.pem -days 2 -extfile ext.cnf -" << digest << " 2>/dev/null\n";
  platform::testing::ProcessOptions options;
  options.argv = {"/bin/sh", "-c", script.str()};
  platform::testing::ProcessResult result = platform::testing::RunProcess(options);
  if (result.exit_status != 0) {
    return Status::Errorf("making test certificates failed: %s", result.err.c_str());
  }
  return certs;
}

}  // namespace standin
