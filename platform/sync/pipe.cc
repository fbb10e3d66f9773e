// A writer that finds a reader waiting copies into the reader's buffer and
// goes on; otherwise it publishes its bytes as `offered_` and waits until
// readers have consumed the view or a close ends the wait, the readers
// copying straight out of the writer's memory. Either way bytes are copied
// once and nothing is buffered here.
#include "platform/sync/pipe.h"

#include <algorithm>
#include <cstring>

namespace platform {

IoResult SyncPipe::Write(std::string_view bytes) {
  std::lock_guard order(write_order_);
  std::unique_lock lock(mutex_);
  IoResult result;
  if (write_closed_ || read_closed_) {
    result.status = Status::Error(kClosedPipe);
    return result;
  }
  if (bytes.empty()) return result;
  if (waiting_read_ != nullptr) {
    // The reader's buffer is there already: fill it and, when that takes
    // everything, return while the reader wakes. The wake-up is sent after
    // the lock is released, so that the reader does not wake only to wait
    // for the lock; the pipe outlives this call, and so does `changed_`.
    size_t n = std::min(bytes.size(), waiting_read_->size);
    std::memcpy(waiting_read_->buffer, bytes.data(), n);
    waiting_read_->filled = n;
    waiting_read_ = nullptr;
    result.count = n;
    bytes.remove_prefix(n);
    if (bytes.empty()) {
      lock.unlock();
      changed_.notify_all();
      return result;
    }
    changed_.notify_all();
  }
  offered_ = bytes;
  changed_.notify_all();
  changed_.wait(lock, [&] { return offered_.empty() || read_closed_ || write_closed_; });
  result.count += bytes.size() - offered_.size();
  if (!offered_.empty()) result.status = Status::Error(kClosedPipe);
  offered_ = {};
  return result;
}

IoResult SyncPipe::takeOffered(char* buffer, size_t size) {
  IoResult result;
  if (read_closed_) {
    result.eof = true;
    return result;
  }
  if (!offered_.empty()) {
    size_t n = std::min(size, offered_.size());
    std::memcpy(buffer, offered_.data(), n);
    offered_.remove_prefix(n);
    result.count = n;
    if (offered_.empty()) changed_.notify_all();
    return result;
  }
  if (!write_closed_) return result;
  if (write_error_.ok()) {
    result.eof = true;
  } else {
    result.status = write_error_;
  }
  return result;
}

IoResult SyncPipe::Read(char* buffer, size_t size) {
  std::lock_guard order(read_order_);
  std::unique_lock lock(mutex_);
  IoResult result = takeOffered(buffer, size);
  if (result.count > 0 || result.eof || !result.status.ok()) return result;
  if (size == 0) {
    changed_.wait(lock, [&] { return !offered_.empty() || write_closed_ || read_closed_; });
    return takeOffered(buffer, size);
  }
  WaitingRead waiting{buffer, size};
  waiting_read_ = &waiting;
  changed_.wait(lock, [&] {
    return waiting.filled > 0 || !offered_.empty() || write_closed_ || read_closed_;
  });
  if (waiting_read_ == &waiting) waiting_read_ = nullptr;
  if (waiting.filled > 0) {
    result.count = waiting.filled;
    return result;
  }
  return takeOffered(buffer, size);
}

void SyncPipe::CloseWrite(Status error) {
  std::lock_guard lock(mutex_);
  if (write_closed_) return;
  write_closed_ = true;
  write_error_ = std::move(error);
  changed_.notify_all();
}

void SyncPipe::CloseRead() {
  std::lock_guard lock(mutex_);
  read_closed_ = true;
  changed_.notify_all();
}

}  // namespace platform
