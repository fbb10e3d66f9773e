// One poll loop moves all three streams, so that a program which writes a
// lot before reading its input (or the other way round) cannot dead-lock
// with us. The program is started with fork and execve rather than
// posix_spawn because a terminal, a umask and a change of directory must
// be set up in the child.
#include "platform/testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <map>

extern char** environ;

namespace platform::testing {
namespace {

std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

std::vector<std::string> Environment(const ProcessOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; options.inherit_env && *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [name, value] : options.env) {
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

ProcessResult RunProcess(const ProcessOptions& options) {
  ProcessResult result;
  // A program that exits without reading its input must not kill us.
  signal(SIGPIPE, SIG_IGN);
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  int pty_master = -1, pty_slave = -1;
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) return result;
  if (options.stdout_broken) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  bool feeds_stdin = options.stdin_mode == StdinMode::kBytes ||
                     options.stdin_mode == StdinMode::kOpenPipe;
  if (feeds_stdin && pipe(in_pipe) != 0) return result;
  if (options.stdin_mode == StdinMode::kTerminal &&
      openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) != 0) {
    return result;
  }
  std::vector<std::string> argv = options.argv;
  std::vector<std::string> env = Environment(options);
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
    if (options.umask) umask(*options.umask);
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
  size_t& written = result.stdin_written;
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
      if (got < 0 && errno == EINTR) return;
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
      // Any failure but a full pipe means the program no longer reads.
      bool gone = put < 0 && errno != EAGAIN && errno != EINTR;
      if (gone || written >= options.stdin_bytes.size()) {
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

}  // namespace platform::testing
