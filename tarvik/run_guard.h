// RunGuard: what may end a remote run from outside while it goes on:
// SIGINT, SIGTERM and SIGHUP, and the -deadline.
//
// While a guard exists it catches the three signals (their handler only
// notes them, see platform/signals) and a task of its own waits for a
// signal, for the deadline, or for the end of the guard. The first of a
// signal or the deadline stops the run through its RunStop, which then
// cleans up within its bound (remoteshell/run_stop.h): a signal n with
// the result 128 + n, the deadline with 124. From then on the guard also
// keeps the process's own promises, whatever the run is doing: a second
// signal m ends the process at once with status 128 + m, and when the
// clean-up's bound has passed the process ends with the first stop's
// status (after the deadline's message on standard output). Nothing is
// printed for a signal.
//
// Before a guard exists and after it is gone, the signals have their
// default effect.
//
// Thread safety: made and destroyed on the thread that runs the run;
// stop_signal and deadline_passed are read after Finish.
#ifndef TARVIK_RUN_GUARD_H_
#define TARVIK_RUN_GUARD_H_

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/signals/signal_pipe.h"
#include "platform/status/status.h"
#include "remoteshell/run_stop.h"

namespace tarvik {

// The status of a run ended by the deadline.
inline constexpr int kDeadlineStatus = 124;

class RunGuard {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts guarding the run of `stop`. `deadline` is Clock::time_point::max()
  // for none; `deadline_message` is the line printed when it passes.
  static platform::Result<std::unique_ptr<RunGuard>> Start(remoteshell::RunStop& stop,
                                                           Clock::time_point deadline,
                                                           std::string deadline_message);
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
  ~RunGuard();

  // The run has returned: stops watching and gives the signals back their
  // earlier effect.
  void Finish();

  // What stopped the run: a signal's number (0: none), or the deadline.
  int stop_signal() const { return stop_signal_; }
  bool deadline_passed() const { return deadline_passed_; }
  const std::string& deadline_message() const { return deadline_message_; }

 private:
  RunGuard(remoteshell::RunStop& stop, Clock::time_point deadline, std::string deadline_message);
  void watch();
  [[noreturn]] void exitNow(int status, bool print_deadline) const;

  remoteshell::RunStop& stop_;
  Clock::time_point deadline_;
  std::string deadline_message_;
  std::unique_ptr<platform::SignalPipe> signals_;
  int finish_[2] = {-1, -1};  // written once by Finish; the watcher polls it
  std::thread watcher_;
  // Written by the watcher only, read after it has been joined.
  int stop_signal_ = 0;
  bool deadline_passed_ = false;
};

}  // namespace tarvik

#endif  // TARVIK_RUN_GUARD_H_
