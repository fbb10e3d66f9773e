// One poll loop moves all three streams, so that a program which writes a
// lot before reading its input (or the other way round) cannot dead-lock
// with us. The program is started with posix_spawn rather than fork: a
// fork copies the page tables of the whole test process, which are large
// under the sanitizers, and made runs of many short programs spend most of
// their time in the kernel.
#include "platform/testing/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <utility>

extern char** environ;

namespace platform::testing {
namespace {

// Builds the null-terminated pointer array that posix_spawn expects. The pointers lead into
// `strings`, which must outlive the result and stay unchanged while it is in use.
std::vector<char*> CStrings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts from this process's variables when inherit_env is set, then lets options.env replace a
// variable or, where it has no value, remove it. The map keeps one entry per name: an inherited
// A=1 and an option A=2 give just A=2.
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

// Uses the steady clock, so that a change of the system time cannot move a deadline.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Starts the program with `child_stdin` (for the modes that need one),
// `child_stdout` and `child_stderr` as its descriptors 0 to 2 and nothing
// else open. Returns its process id, or -1.
pid_t Spawn(const ProcessOptions& options, int child_stdin, int child_stdout, int child_stderr) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (options.stdin_mode) {
    case StdinMode::kBytes:
    case StdinMode::kOpenPipe:
    case StdinMode::kTerminal:
      // dup2 leaves the copy without close-on-exec, so it survives into the program although the
      // pipe's own descriptors do not.
      posix_spawn_file_actions_adddup2(&actions, child_stdin, 0);
      break;
    case StdinMode::kDevNull:
      posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case StdinMode::kClosed:
      posix_spawn_file_actions_addclose(&actions, 0);
      break;
  }
  posix_spawn_file_actions_adddup2(&actions, child_stdout, 1);
  posix_spawn_file_actions_adddup2(&actions, child_stderr, 2);
  // File actions run in the order they were added, so this must follow the dup2 calls whose
  // sources it closes.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  // RunProcess ignores SIGPIPE in this process, and an ignored signal stays ignored across exec
  // unless it is reset here.
  sigaddset(&defaults, SIGPIPE);
  // Also when this process was started with them ignored (nohup, a
  // background job): programs under test may rely on their default effect.
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  short flags = POSIX_SPAWN_SETSIGDEF;
  if (options.stdin_mode == StdinMode::kTerminal) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<std::string> argv = options.argv;
  if (options.umask) {
    // There is no spawn attribute for the umask; a shell sets it and then
    // becomes the program.
    char mask[8];
    // The mask is written in octal: a value of 18 becomes "022".
    snprintf(mask, sizeof mask, "%03o", static_cast<unsigned>(*options.umask));
    // After -c and its script, the shell takes the next argument as $0 and the rest as $@, so
    // {"/bin/ls", "-l"} is executed unchanged and its arguments need no quoting.
    argv.insert(argv.begin(),
                {"/bin/sh", "-c", std::string("umask ") + mask + " && exec \"$0\" \"$@\""});
  }
  std::vector<std::string> env = Environment(options);
  auto argv_c = CStrings(argv);
  auto env_c = CStrings(env);
  pid_t pid = -1;
  // The first string is used as a path, without a search of PATH. Failure comes back as the return
  // value, and pid is then reset because its content is not specified.
  if (posix_spawn(&pid, argv_c[0], &actions, &attributes, argv_c.data(), env_c.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return pid;
}

}  // namespace

// Starts the program on the caller's descriptors and returns without waiting; it closes none of
// them, and reaping the child is left to the caller. kBytes and kTerminal give -1, because the
// feeding and the terminal are set up only in RunProcess, and so does kOpenPipe without a
// descriptor.
pid_t StartProcess(const ProcessOptions& options, int stdout_fd, int stderr_fd, int stdin_fd) {
  if (options.stdin_mode == StdinMode::kOpenPipe && stdin_fd >= 0) {
    return Spawn(options, stdin_fd, stdout_fd, stderr_fd);
  }
  if (options.stdin_mode != StdinMode::kDevNull && options.stdin_mode != StdinMode::kClosed) {
    return -1;
  }
  return Spawn(options, -1, stdout_fd, stderr_fd);
}

// Sets up the streams, starts the program, moves data until both outputs have ended, and then
// reaps it. One deadline covers the moving and the reaping. When the setup or the start fails,
// `result` goes back as constructed.
ProcessResult RunProcess(const ProcessOptions& options) {
  ProcessResult result;
  // A program that exits without reading its input must not kill us.
  signal(SIGPIPE, SIG_IGN);
  int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
  int pty_master = -1, pty_slave = -1;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return result;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  // Closed before the start, so that even the program's first write to stdout finds no reader.
  if (options.stdout_broken) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }
  bool feeds_stdin = options.stdin_mode == StdinMode::kBytes ||
                     options.stdin_mode == StdinMode::kOpenPipe;
  if (feeds_stdin) pipe2(in_pipe, O_CLOEXEC);
  const bool terminal = options.stdin_mode == StdinMode::kTerminal;
  if (terminal && openpty(&pty_master, &pty_slave, nullptr, nullptr, nullptr) == 0) {
    fcntl(pty_master, F_SETFD, FD_CLOEXEC);
    fcntl(pty_slave, F_SETFD, FD_CLOEXEC);
  }

  const int child_stdin = feeds_stdin ? in_pipe[0] : pty_slave;
  // False when the pipe or terminal that the mode needs could not be made; the modes that need
  // neither pass -1, which Spawn then does not use.
  const bool stdin_ready = !(feeds_stdin || terminal) || child_stdin >= 0;
  const pid_t pid = stdin_ready ? Spawn(options, child_stdin, out_pipe[1], err_pipe[1]) : -1;
  // The child has its own copies. A write end kept open here would keep the output from ever
  // reaching end of file, and a kept read end of stdin would hide that the program stopped
  // reading.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (pty_slave >= 0) close(pty_slave);
  if (in_pipe[0] >= 0) close(in_pipe[0]);
  if (pid < 0) {
    for (int fd : {out_pipe[0], err_pipe[0], in_pipe[1], pty_master}) {
      if (fd >= 0) close(fd);
    }
    return result;
  }
  int stdin_fd = in_pipe[1];
  if (stdin_fd >= 0) SetNonBlocking(stdin_fd);
  // With nothing to send, closing at once gives the program end of file on its input.
  if (options.stdin_mode == StdinMode::kBytes && options.stdin_bytes.empty()) {
    close(stdin_fd);
    stdin_fd = -1;
  }
  int out_fd = out_pipe[0], err_fd = err_pipe[0];
  size_t& written = result.stdin_written;
  int64_t deadline = NowMs() + options.timeout_ms;
  char buffer[65536];
  // Ends when both outputs are closed, not when the program exits, so a descendant that still
  // holds one keeps the loop going until the deadline.
  while (out_fd >= 0 || err_fd >= 0) {
    pollfd fds[3];
    int n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_fd >= 0) { out_i = n; fds[n++] = {out_fd, POLLIN, 0}; }
    if (err_fd >= 0) { err_i = n; fds[n++] = {err_fd, POLLIN, 0}; }
    // In kOpenPipe mode nothing is written, and the open write end keeps the program's reads
    // waiting.
    bool want_write = options.stdin_mode == StdinMode::kBytes && stdin_fd >= 0;
    if (want_write) { in_i = n; fds[n++] = {stdin_fd, POLLOUT, 0}; }
    int64_t left = deadline - NowMs();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    // Sleeps at most a second and never past the deadline: 250 ms left gives 250, 30000 gives
    // 1000.
    int ready = poll(fds, n, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    // Does one read per round. End of file or an error closes the descriptor and sets it to -1,
    // which drops it from the next poll. POLLHUP counts as readable because bytes may remain after
    // the writer has gone.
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
        // With a limit of 10, 8 bytes held and 5 read, 2 are kept and the stream is then closed.
        // The inner min keeps the unsigned subtraction from wrapping.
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
      // A non-blocking write may take only part; the next round goes on from `written`.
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
  int pause_us = 50;
  // Does not block in wait4, because a program can close its outputs and keep running past the
  // deadline. The pause doubles from 50 microseconds up to 2000, so short programs are reaped
  // quickly and long ones cost little.
  while (true) {
    rusage usage{};
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) {
      result.max_rss_kb = usage.ru_maxrss;
      break;
    }
    if (NowMs() > deadline) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    usleep(pause_us);
    pause_us = std::min(pause_us * 2, 2000);
  }
  if (out_fd >= 0) close(out_fd);
  if (err_fd >= 0) close(err_fd);
  // Held until the program was reaped, since closing it earlier would end the input of a kOpenPipe
  // program.
  if (stdin_fd >= 0) close(stdin_fd);
  if (pty_master >= 0) close(pty_master);
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

// Empty input still means a pipe, one that is at end of file from the start.
ProcessResult RunWithInput(std::vector<std::string> argv, const std::string& input) {
  ProcessOptions options;
  options.argv = std::move(argv);
  options.stdin_mode = StdinMode::kBytes;
  options.stdin_bytes = input;
  return RunProcess(options);
}

}  // namespace platform::testing
