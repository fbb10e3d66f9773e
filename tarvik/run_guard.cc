// The watcher polls two descriptors, the signal pipe and the guard's own
// finish pipe, with a timeout that reaches to the next moment it must act
// on: the deadline before a stop, the end of the clean-up's bound after.
// Ending the process from here uses _exit: the run's tasks may still hold
// locks, and everything written to the standard streams has gone out
// already (the run writes with write(2), the front end flushes each line).
#include "tarvik/run_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tarvik {
namespace {

constexpr int kCaught[] = {SIGINT, SIGTERM, SIGHUP};

// Milliseconds from now until `when`, rounded up; -1 for never.
int pollTimeout(RunGuard::Clock::time_point when) {
  if (when == RunGuard::Clock::time_point::max()) return -1;
  auto left = when - RunGuard::Clock::now();
  if (left <= RunGuard::Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<decltype(ms)>(ms, 1 << 30));
}

}  // namespace

platform::Result<std::unique_ptr<RunGuard>> RunGuard::Start(remoteshell::RunStop& stop,
                                                            Clock::time_point deadline,
                                                            std::string deadline_message) {
  std::unique_ptr<RunGuard> guard(new RunGuard(stop, deadline, std::move(deadline_message)));
  if (pipe2(guard->finish_, O_CLOEXEC) != 0) {
    return platform::Status::Errorf("pipe: %s", std::strerror(errno));
  }
  platform::Result<std::unique_ptr<platform::SignalPipe>> signals =
      platform::SignalPipe::Catch({std::begin(kCaught), std::end(kCaught)});
  if (!signals.ok()) return signals.status();
  guard->signals_ = std::move(*signals);
  RunGuard* watching = guard.get();
  guard->watcher_ = std::thread([watching] { watching->watch(); });
  return guard;
}

RunGuard::RunGuard(remoteshell::RunStop& stop, Clock::time_point deadline,
                   std::string deadline_message)
    : stop_(stop), deadline_(deadline), deadline_message_(std::move(deadline_message)) {}

RunGuard::~RunGuard() {
  Finish();
  for (int fd : finish_) {
    if (fd >= 0) close(fd);
  }
}

void RunGuard::Finish() {
  if (!watcher_.joinable()) return;
  char byte = 0;
  while (write(finish_[1], &byte, 1) < 0 && errno == EINTR) {
  }
  watcher_.join();
  signals_.reset();
}

void RunGuard::exitNow(int status, bool print_deadline) const {
  if (print_deadline) {
    std::string line = deadline_message_ + "\n";
    ssize_t ignored = write(STDOUT_FILENO, line.data(), line.size());
    (void)ignored;
  }
  _exit(status);
}

void RunGuard::watch() {
  bool stopped = false;
  int stop_status = 0;
  Clock::time_point bound_end = Clock::time_point::max();
  for (;;) {
    pollfd watched[2] = {{finish_[0], POLLIN, 0}, {signals_->fd(), POLLIN, 0}};
    int ready = poll(watched, 2, pollTimeout(stopped ? bound_end : deadline_));
    if (ready < 0 && errno != EINTR) return;
    if (watched[0].revents != 0) return;
    if (int signal = signals_->Take(); signal != 0) {
      if (stopped) exitNow(128 + signal, false);
      // A run that stopped by itself is cleaning up already.
      if (!stop_.Stop({128 + signal, platform::OkStatus()})) exitNow(128 + signal, false);
      stopped = true;
      stop_signal_ = signal;
      stop_status = 128 + signal;
      bound_end = stop_.cleanup_deadline();
      continue;
    }
    Clock::time_point now = Clock::now();
    if (!stopped && now >= deadline_) {
      stopped = true;
      // A run that stopped by itself keeps its own outcome and bound.
      if (stop_.Stop({kDeadlineStatus, platform::Status::Error(deadline_message_)})) {
        deadline_passed_ = true;
        stop_status = kDeadlineStatus;
        bound_end = stop_.cleanup_deadline();
      }
      continue;
    }
    if (stopped && now >= bound_end) exitNow(stop_status, deadline_passed_);
  }
}

}  // namespace tarvik
