// Byte stream interfaces shared by the run code: a Reader hands out bytes
// until end of input, a Writer takes them. Both report a count and a status,
// so a short count with an ok status is meaningful (the rest was not taken).
//
// Thread safety: one reader (or writer) thread at a time per object, except
// Interrupt, which may be called from any thread.
#ifndef PLATFORM_IO_IO_H_
#define PLATFORM_IO_IO_H_

#include <cstddef>
#include <string_view>

#include "platform/status/status.h"

namespace platform {

struct IoResult {
  size_t count = 0;
  bool eof = false;  // end of input (Read) or of the stream (Write)
  Status status;     // a failure; eof and a failure are exclusive
};

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads at most `size` bytes into `buffer`; blocks until at least one byte,
  // end of input or a failure.
  virtual IoResult Read(char* buffer, size_t size) = 0;
  // Makes a blocked Read, and every later one, return end of input at once.
  // Readers that cannot be interrupted ignore it.
  virtual void Interrupt() {}
};

class Writer {
 public:
  virtual ~Writer() = default;
  // Writes all of `bytes` unless it fails; the count says how much was taken.
  virtual IoResult Write(std::string_view bytes) = 0;
};

}  // namespace platform

#endif  // PLATFORM_IO_IO_H_
