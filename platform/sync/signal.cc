/*
 * One mutex guards the flag that Fire sets and the waits test, so a Fire that comes before a wait
 * is not missed.
 */
#include "platform/sync/signal.h"

namespace platform {

bool Signal::Fire() {
  std::lock_guard lock(mutex_);
  if (fired_) return false;
  fired_ = true;
  fired_changed_.notify_all();
  return true;
}

bool Signal::Fired() const {
  std::lock_guard lock(mutex_);
  return fired_;
}

void Signal::Wait() const {
  std::unique_lock lock(mutex_);
  fired_changed_.wait(lock, [&] { return fired_; });
}

bool Signal::WaitFor(std::chrono::nanoseconds limit) const {
  std::unique_lock lock(mutex_);
  // Returns the flag as it stands at the end, whatever ended the wait.
  return fired_changed_.wait_for(lock, limit, [&] { return fired_; });
}

}  // namespace platform
