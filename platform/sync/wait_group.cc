/*
 * Keeps a count under a mutex; Wait sleeps until it is zero or below, and Add wakes it.
 */
#include "platform/sync/wait_group.h"

namespace platform {

void WaitGroup::Add(int n) {
  std::lock_guard lock(mutex_);
  count_ += n;
  if (count_ <= 0) zero_.notify_all();
}

void WaitGroup::Done() { Add(-1); }

void WaitGroup::Wait() const {
  std::unique_lock lock(mutex_);
  zero_.wait(lock, [&] { return count_ <= 0; });
}

}  // namespace platform
