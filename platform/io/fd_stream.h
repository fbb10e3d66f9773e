// Streams over file descriptors, for the program's standard streams.
//
// FdWriter writes all bytes to its descriptor, retrying short writes; a
// failed write returns the bytes taken so far and the error. A pipe whose
// reader has gone (EPIPE, when SIGPIPE is ignored) is the end of the stream
// instead: the bytes taken so far, eof and no error. FdReader reads from its descriptor and
// can be interrupted from another thread: it waits on the descriptor and on a
// wake-up pipe together, so Interrupt ends a pending Read, and makes every
// later one return end of input. Pipes, files, /dev/null and a descriptor
// that is not open (end of input) all work. Neither owns its descriptor.
//
// Thread safety: one thread reads (or writes) at a time; Interrupt may be
// called from any thread at any time.
#ifndef PLATFORM_IO_FD_STREAM_H_
#define PLATFORM_IO_FD_STREAM_H_

#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/io/io.h"

namespace platform {

// Writes all of bytes to fd, retrying short and interrupted writes and
// waiting on a descriptor that the caller left non-blocking. Returns 0, or
// the error number of the write that failed; `written`, when given, gets
// the count taken either way.
int WriteAll(int fd, std::string_view bytes, size_t* written = nullptr);

class FdWriter : public Writer {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;

  IoResult Write(std::string_view bytes) override;

 private:
  int fd_;
};

class FdReader : public Reader {
 public:
  explicit FdReader(int fd);
  FdReader(const FdReader&) = delete;
  FdReader& operator=(const FdReader&) = delete;
  ~FdReader() override;

  IoResult Read(char* buffer, size_t size) override;
  void Interrupt() override;

 private:
  int fd_;
  bool open_;           // the descriptor was open when the reader was made
  int wake_[2] = {-1, -1};  // read end, write end
  std::atomic<bool> interrupted_{false};
};

}  // namespace platform

#endif  // PLATFORM_IO_FD_STREAM_H_
