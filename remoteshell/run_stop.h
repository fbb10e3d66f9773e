// RunStop: ends a run before its command is done, within a bound.
//
// A run (Run, RunWithInput of run.h) watches the RunStop it is given. Stop,
// from any task, ends the run with the result given to it; the first Stop
// wins and later ones change nothing. The run then cleans up:
//   - before its first request: it sends nothing and returns at once;
//   - while the Create or Command request is in flight: it waits for the
//     answer, and goes on with what that answer made; a request that has
//     not begun to go out yet (its connection still being made) is
//     abandoned at once instead, as nothing can have come of it;
//   - once the command runs: it stops forwarding input (an input copy
//     interrupted this way sends no End), abandons the Receive (and a Send)
//     in flight by closing its connection, lets the output copies write what
//     was already received, sends a Signal `terminate` for the command, and
//     then the Delete of the shell.
// Each clean-up request waits at most the client's timeout, the Signal at
// most half the clean-up time left when it goes (so that the Delete always
// gets its turn), and the whole clean-up at most kCleanupLimit from the
// Stop; a request still waiting then is abandoned. The run returns the Stop's result, whatever the requests
// answered. Only a writer of the caller's that blocks for ever can hold the
// run longer: the output copies are joined before the run returns.
//
// This is how a run is ended early for any reason: a signal, an overall
// deadline, or a failure of the run's own tasks (a copy task may call Stop
// with the failure as the result).
//
// Thread safety: all methods may be called from any task at once (not from
// a signal handler). A RunStop serves one run; it must outlive the run.
#ifndef REMOTESHELL_RUN_STOP_H_
#define REMOTESHELL_RUN_STOP_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/status/status.h"

namespace remoteshell {

// The outcome of a run: the exit code and the error that ended the run, if
// any. Both are meaningful together (an error may come with 16001 or 0).
// The exit code keeps the service's full value, so that a non-zero code is
// never cut down to 0 on its way to the process status.
struct RunResult {
  int64_t exit_code = 0;
  platform::Status error;
};


class RunStop {
 public:
  using Clock = std::chrono::steady_clock;

  // The longest the clean-up of a stopped run takes.
  static constexpr std::chrono::seconds kCleanupLimit{10};

  RunStop() = default;
  RunStop(const RunStop&) = delete;
  RunStop& operator=(const RunStop&) = delete;

  // Ends the run with `result`; true for the call that did, false when the
  // run had already been stopped.
  bool Stop(RunResult result);
  bool Stopped() const;
  // The first Stop's result; meaningful once Stopped.
  RunResult result() const;
  // When the clean-up must be over: kCleanupLimit after the first Stop.
  // Clock::time_point::max() before it.
  Clock::time_point cleanup_deadline() const;

  // For the run: waits until `ready` holds, it being tested again at every
  // Wake and Stop, or until `until` has come; returns whether it holds.
  // `ready` may call Stopped, and nothing else of this object.
  bool WaitUntil(const std::function<bool()>& ready,
                 Clock::time_point until = Clock::time_point::max()) const;
  // For the run's tasks: something a WaitUntil waits for may have changed.
  void Wake() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::optional<RunResult> result_;  // guarded by mutex_
  std::atomic<bool> stopped_{false};  // result_ is set; read without the lock
  Clock::time_point cleanup_deadline_ = Clock::time_point::max();
};

}  // namespace remoteshell

#endif  // REMOTESHELL_RUN_STOP_H_
