#include "remoteshell/run_stop.h"

#include <utility>

namespace remoteshell {

bool RunStop::Stop(RunResult result) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (result_.has_value()) return false;
    result_ = std::move(result);
    cleanup_deadline_ = Clock::now() + kCleanupLimit;
    stopped_.store(true);
  }
  changed_.notify_all();
  return true;
}

bool RunStop::Stopped() const { return stopped_.load(); }

RunResult RunStop::result() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return result_.value_or(RunResult{});
}

RunStop::Clock::time_point RunStop::cleanup_deadline() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cleanup_deadline_;
}

// The predicate runs with mutex_ held, so calling result or Wake from it would lock the mutex
// twice.
bool RunStop::WaitUntil(const std::function<bool()>& ready, Clock::time_point until) const {
  std::unique_lock<std::mutex> lock(mutex_);
  if (until == Clock::time_point::max()) {
    changed_.wait(lock, ready);
    return true;
  }
  return changed_.wait_until(lock, until, ready);
}

void RunStop::Wake() const {
  // Taking the lock orders the change the waker made before the waiter's
  // next test of it.
  { std::lock_guard<std::mutex> lock(mutex_); }
  changed_.notify_all();
}

}  // namespace remoteshell
