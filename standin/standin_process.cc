#include "standin/standin_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

extern char** environ;

namespace standin {
namespace {

using platform::Result;
using platform::Status;

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> Environment(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value) {
      env[name] = *value;
    } else {
      env.erase(name);
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::string BuiltProgram(const std::string& relative_path) {
  return std::string(STANDIN_BINARY_DIR) + "/" + relative_path;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "standin-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
  std::error_code ignored;
  if (path_ != "/tmp") std::filesystem::remove_all(path_, ignored);
}

ProcessResult RunProcess(const ProcessOptions& options) {
  ProcessResult result;
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  int pty_master = -1, pty_slave = -1;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  bool feeds_stdin = options.stdin_mode == StdinMode::kBytes ||
                     options.stdin_mode == StdinMode::kOpenPipe;
  if (feeds_stdin && pipe(in_pipe) != 0) return result;
  if (options.stdin_mode == StdinMode::kTerminal &&
      openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) {
    return result;
  }
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = Environment(options.env);
  auto argv_c = CStrings(argv);
  auto env_c = CStrings(env);

  pid_t pid = fork();
  if (pid == 0) {
    switch (options.stdin_mode) {
      case StdinMode::kBytes:
      case StdinMode::kOpenPipe:
        dup2(in_pipe[0], 0);
        break;
      case StdinMode::kDevNull: {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        break;
      }
      case StdinMode::kTerminal:
        setsid();
        dup2(pty_slave, 0);
        break;
      case StdinMode::kClosed:
        close(0);
        break;
    }
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    signal(SIGPIPE, SIG_DFL);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(argv_c[0], argv_c.data(), env_c.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pty_slave >= 0) close(pty_slave);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  int stdin_fd = in_pipe[1];
  if (stdin_fd >= 0) SetNonBlocking(stdin_fd);
  if (options.stdin_mode == StdinMode::kBytes && options.stdin_bytes.empty()) {
    close(stdin_fd);
    stdin_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  size_t written = 0;
  int64_t deadline = NowMs() + options.timeout_ms;
  char buffer[65536];
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_fd >= 0) { out_i = n; fds[n++] = {out_fd, POLLIN, 0}; }
    if (err_fd >= 0) { err_i = n; fds[n++] = {err_fd, POLLIN, 0}; }
    bool want_write = options.stdin_mode == StdinMode::kBytes && stdin_fd >= 0;
    if (want_write) { in_i = n; fds[n++] = {stdin_fd, POLLOUT, 0}; }
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    int ready = poll(fds, n, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    auto drain = [&](int index, int& fd, std::string& sink, bool limited) {
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = read(fd, buffer, sizeof buffer);
      if (got <= 0) {
        close(fd);
        fd = -1;
        return;
      }
      size_t take = static_cast<size_t>(got);
      if (limited && options.stdout_limit) {
        take = std::min(take, *options.stdout_limit - std::min(*options.stdout_limit, sink.size()));
      }
      sink.append(buffer, take);
      if (limited && options.stdout_limit && sink.size() >= *options.stdout_limit) {
        close(fd);
        fd = -1;
      }
    };
    drain(out_i, out_fd, result.out, true);
    drain(err_i, err_fd, result.err, false);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = write(stdin_fd, options.stdin_bytes.data() + written,
                          options.stdin_bytes.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      if (put < 0 && errno != EAGAIN) written = options.stdin_bytes.size();
      if (written >= options.stdin_bytes.size()) {
        close(stdin_fd);
        stdin_fd = -1;
      }
    }
  }
  int status = 0;
  while (true) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (NowMs() > deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(2000);
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  if (stdin_fd >= 0) close(stdin_fd);
  if (pty_master >= 0) close(pty_master);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

Result<std::unique_ptr<StandinProcess>> StandinProcess::Start(
    const std::vector<std::string>& args) {
  std::unique_ptr<StandinProcess> process(new StandinProcess());
  char record_template[] = "/tmp/standin-record-XXXXXX";
  int record_fd = mkstemp(record_template);
  if (record_fd < 0) return Status::Errorf("mkstemp: %s", strerror(errno));
  close(record_fd);
  process->record_path_ = record_template;

  std::vector<std::string> argv = {"/usr/bin/env", "python3",
                                   std::string(STANDIN_SOURCE_DIR) + "/standin/winrm_standin.py",
                                   "--port", "0", "--record", process->record_path_,
                                   "--exit-on-stdin-eof"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto argv_c = CStrings(argv);
  int control[2], out[2];
  if (pipe(control) != 0 || pipe(out) != 0) return Status::Errorf("pipe: %s", strerror(errno));
  pid_t pid = fork();
  if (pid == 0) {
    dup2(control[0], 0);
    dup2(out[1], 1);
    int null_fd = open("/dev/null", O_WRONLY);
    if (getenv("STANDIN_STDERR") == nullptr) dup2(null_fd, 2);
    for (int fd = 3; fd < 1024; ++fd) close(fd);
    execv(argv_c[0], argv_c.data());
    _exit(127);
  }
  close(control[0]);
  close(out[1]);
  fcntl(control[1], F_SETFD, FD_CLOEXEC);
  process->pid_ = pid;
  process->control_fd_ = control[1];

  std::string line;
  int64_t deadline = NowMs() + 15000;
  char c;
  while (NowMs() < deadline) {
    pollfd fd = {out[0], POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    if (read(out[0], &c, 1) != 1) break;
    if (c == '\n') break;
    line.push_back(c);
  }
  close(out[0]);
  if (line.rfind("PORT ", 0) != 0) {
    return Status::Errorf("the stand-in service did not start (it said \"%s\")", line.c_str());
  }
  process->port_ = std::atoi(line.c_str() + 5);
  return process;
}

StandinProcess::~StandinProcess() {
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
    if (json.is_discarded()) continue;
    RecordedRequest request;
    request.conn = json.value("conn", 0);
    request.seq = json.value("seq", 0);
    request.action = json.value("action", "");
    request.body = json.value("body", "");
    if (json.contains("headers")) {
      for (auto& [name, value] : json["headers"].items()) {
        request.headers[name] = value.get<std::string>();
      }
    }
    out.push_back(std::move(request));
  }
  return out;
}

std::vector<RecordedRequest> StandinProcess::Requests(const std::string& action) const {
  std::vector<RecordedRequest> out;
  for (auto& request : Requests()) {
    if (request.action == action) out.push_back(std::move(request));
  }
  return out;
}

Result<TestCertificates> MakeTestCertificates(const std::string& dir) {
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
         << "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > ext.cnf\n"
         << "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out server.pem -days 2 -extfile ext.cnf 2>/dev/null\n";
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", script.str()};
  ProcessResult result = RunProcess(options);
  if (result.exit_status != 0) {
    return Status::Errorf("making test certificates failed: %s", result.err.c_str());
  }
  return certs;
}

}  // namespace standin
