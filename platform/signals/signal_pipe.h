// SignalPipe: catches some of the process's signals while it exists and
// hands each one over as a byte on a pipe, so that a task that polls can
// react to it outside the signal handler.
//
// The handler does nothing but write the signal's number to the pipe (one
// write(2), errno kept, the pipe non-blocking so that a flood of signals
// cannot block it), which is async-signal-safe. A signal that the process
// inherited as ignored (nohup, a background job) stays ignored. The
// destructor puts back the dispositions the signals had before; the pipe
// itself lives as long as the process, so that a handler running at that
// moment on another thread never writes to a reused descriptor.
//
// Thread safety: one SignalPipe at a time in a process. fd may be polled by
// any thread; Take is called by one thread at a time.
#ifndef PLATFORM_SIGNALS_SIGNAL_PIPE_H_
#define PLATFORM_SIGNALS_SIGNAL_PIPE_H_

#include <signal.h>

#include <memory>
#include <vector>

#include "platform/status/status.h"

namespace platform {

class SignalPipe {
 public:
  // Catches `signals` from now on. Fails when another SignalPipe exists or
  // the pipe cannot be made.
  static Result<std::unique_ptr<SignalPipe>> Catch(const std::vector<int>& signals);

  SignalPipe(const SignalPipe&) = delete;
  SignalPipe& operator=(const SignalPipe&) = delete;
  ~SignalPipe();

  // Readable while a caught signal waits to be taken.
  int fd() const;
  // The number of the next signal caught, or 0 when none is waiting.
  int Take();

 private:
  struct Previous {
    int signal;
    struct sigaction action;
  };
  SignalPipe() = default;

  std::vector<Previous> previous_;
};

}  // namespace platform

#endif  // PLATFORM_SIGNALS_SIGNAL_PIPE_H_
