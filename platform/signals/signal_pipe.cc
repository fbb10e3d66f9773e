/*
 * Turns signals into bytes on one process-wide pipe. Catch makes the pipe, claims the single slot,
 * empties leftovers and installs the handler; Take reads one byte per signal; the destructor
 * restores the old actions and then frees the slot.
 */
#include "platform/signals/signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace platform {
namespace {

// The pipe, made on first use and never closed: [read end, write end].
std::atomic<int> pipeRead{-1};
std::atomic<int> pipeWrite{-1};
std::atomic<bool> catching{false};

void noteSignal(int signal) {
  // write may change errno, and the handler can interrupt code that is about to look at it.
  int saved = errno;
  unsigned char number = static_cast<unsigned char>(signal);
  ssize_t ignored = write(pipeWrite.load(std::memory_order_relaxed), &number, 1);
  (void)ignored;  // a full pipe already holds enough signals to act on
  errno = saved;
}

Status makePipe() {
  static std::mutex mutex;
  std::lock_guard<std::mutex> lock(mutex);
  if (pipeRead.load() >= 0) return OkStatus();
  int ends[2];
  if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
    return Status::Errorf("pipe: %s", std::strerror(errno));
  }
  pipeRead.store(ends[0]);
  pipeWrite.store(ends[1]);
  return OkStatus();
}

}  // namespace

Result<std::unique_ptr<SignalPipe>> SignalPipe::Catch(const std::vector<int>& signals) {
  RETURN_IF_ERROR(makePipe());
  if (catching.exchange(true)) return Status::Error("signals are already being caught");
  std::unique_ptr<SignalPipe> caught(new SignalPipe());
  // Runs before any handler is installed, so it cannot swallow a signal meant for the new object.
  while (caught->Take() != 0) {
  }  // what an earlier SignalPipe left behind
  for (int signal : signals) {
    struct sigaction action {};
    action.sa_handler = noteSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    Previous previous{signal, {}};
    // Only reads the current action, so that an ignored signal is passed over before the handler
    // replaces it. A signal that cannot be caught is skipped without an error.
    if (sigaction(signal, nullptr, &previous.action) != 0) continue;
    if (previous.action.sa_handler == SIG_IGN) continue;
    if (sigaction(signal, &action, nullptr) != 0) continue;
    caught->previous_.push_back(previous);
  }
  return caught;
}

SignalPipe::~SignalPipe() {
  for (const Previous& previous : previous_) {
    sigaction(previous.signal, &previous.action, nullptr);
  }
  // Comes last, so that a new Catch cannot record this object's handler as the previous action.
  catching.store(false);
}

int SignalPipe::fd() const { return pipeRead.load(); }

int SignalPipe::Take() {
  unsigned char number = 0;
  for (;;) {
    ssize_t got = read(pipeRead.load(), &number, 1);
    if (got == 1) return number;
    if (got < 0 && errno == EINTR) continue;
    // An empty pipe ends here with EAGAIN.
    return 0;
  }
}

}  // namespace platform
