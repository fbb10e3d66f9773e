// SyncPipe: a synchronous in-memory byte pipe with no storage of its own.
//
// A Write of n bytes waits until readers have taken all n, in one Read or
// several; a Read takes at most its buffer's size of what a waiting Write
// offers, and waits while nothing is offered. Closing the write end makes
// reads return end of stream (or the given error, once the offered bytes are
// gone); writes after it fail. Closing the read end makes pending and later
// writes fail at once, so a writer never waits for a reader that has gone.
//
// A Read that is already waiting when a Write comes is filled by the writer
// itself: the Write returns as soon as its bytes are in the reader's buffer,
// without waiting for the reading thread to wake.
//
// Thread safety: any number of threads may call any method at once; writes
// are taken whole, one after another, and so are reads.
#ifndef PLATFORM_SYNC_PIPE_H_
#define PLATFORM_SYNC_PIPE_H_

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>

#include "platform/status/status.h"
#include "platform/io/io.h"

namespace platform {

class SyncPipe : public Reader, public Writer {
 public:
  SyncPipe() = default;
  SyncPipe(const SyncPipe&) = delete;
  SyncPipe& operator=(const SyncPipe&) = delete;

  IoResult Write(std::string_view bytes) override;
  IoResult Read(char* buffer, size_t size) override;

  // Ends the stream: readers get end of stream when `error` is ok, else it.
  // Only the first close counts.
  void CloseWrite(Status error = OkStatus());
  // Makes pending and later writes fail, and later reads return end of stream.
  void CloseRead();

 private:
  // A Read waiting for bytes, with room for them.
  struct WaitingRead {
    char* buffer;
    size_t size;
    size_t filled = 0;
  };

  // Takes what a waiting Write offers; the end of the stream when there is
  // nothing, or an empty result while the stream stays open.
  IoResult takeOffered(char* buffer, size_t size);

  std::mutex write_order_;  // held by a Write for its whole length
  std::mutex read_order_;   // held by a Read for its whole length
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string_view offered_;             // the rest of the pending write
  WaitingRead* waiting_read_ = nullptr;  // a Read with room and nothing yet
  bool write_closed_ = false;
  bool read_closed_ = false;
  Status write_error_;
};

// The error of writes to a pipe whose read or write end was closed.
inline constexpr char kClosedPipe[] = "write on closed pipe";

}  // namespace platform

#endif  // PLATFORM_SYNC_PIPE_H_
