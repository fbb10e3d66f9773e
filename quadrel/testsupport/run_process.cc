// One poll loop moves all three streams, so that a child which writes a lot
// before reading its input (or the other way round) cannot dead-lock with us.
#include "quadrel/testsupport/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace quadrel::testsupport {

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& stdin_text) {
  ProcessResult result;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<char*> argv;
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (spawned != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return result;
  }
  // A child that exits without reading its input must not kill us.
  signal(SIGPIPE, SIG_IGN);
  int stdin_fd = in[1];
  fcntl(stdin_fd, F_SETFL, O_NONBLOCK);
  size_t written = 0;
  if (stdin_text.empty()) {
    close(stdin_fd);
    stdin_fd = -1;
  }
  std::string* sinks[] = {&result.stdout_text, &result.stderr_text};
  int sources[] = {out[0], err[0]};
  while (sources[0] >= 0 || sources[1] >= 0) {
    pollfd fds[3];
    int n = 0;
    for (int s : sources) fds[n++] = {s, POLLIN, 0};
    fds[n++] = {stdin_fd, POLLOUT, 0};
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (sources[i] < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      ssize_t got = read(sources[i], buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(sources[i]);
        sources[i] = -1;
      }
    }
    if (stdin_fd >= 0 && fds[2].revents != 0) {
      ssize_t wrote = write(stdin_fd, stdin_text.data() + written,
                            std::min<size_t>(stdin_text.size() - written, 65536));
      if (wrote > 0) written += static_cast<size_t>(wrote);
      if ((wrote < 0 && errno != EINTR && errno != EAGAIN) || written == stdin_text.size()) {
        close(stdin_fd);
        stdin_fd = -1;
      }
    }
  }
  if (stdin_fd >= 0) close(stdin_fd);
  result.stdin_written = written;
  int wait_status;
  while (waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  return result;
}

}  // namespace quadrel::testsupport
