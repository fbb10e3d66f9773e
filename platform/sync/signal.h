// Signal: a one-shot event with no value. Fire closes it once; Wait returns
// once it has been fired, releasing every waiter.
//
// Thread safety: all methods may be called from any thread at once; Fire's
// test and set are one atomic step.
#ifndef PLATFORM_SYNC_SIGNAL_H_
#define PLATFORM_SYNC_SIGNAL_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform {

class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;

  // Fires the signal; true when this call fired it, false when it had been.
  bool Fire();
  bool Fired() const;
  void Wait() const;
  // Waits at most `limit`; true when the signal has fired.
  bool WaitFor(std::chrono::nanoseconds limit) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable fired_changed_;
  bool fired_ = false;
};

}  // namespace platform

#endif  // PLATFORM_SYNC_SIGNAL_H_
