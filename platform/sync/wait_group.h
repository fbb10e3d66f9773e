// WaitGroup: counts tasks that have yet to finish. Add raises the count,
// Done lowers it, Wait returns once it is zero.
//
// Thread safety: all methods may be called from any thread at once.
#ifndef PLATFORM_SYNC_WAIT_GROUP_H_
#define PLATFORM_SYNC_WAIT_GROUP_H_

#include <condition_variable>
#include <mutex>

namespace platform {

class WaitGroup {
 public:
  WaitGroup() = default;
  WaitGroup(const WaitGroup&) = delete;
  WaitGroup& operator=(const WaitGroup&) = delete;

  void Add(int n);
  void Done();
  void Wait() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable zero_;
  int count_ = 0;
};

}  // namespace platform

#endif  // PLATFORM_SYNC_WAIT_GROUP_H_
