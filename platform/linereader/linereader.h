// LineReader: splits a text, or what a file descriptor delivers, into lines.
//
// A line ends at a line feed; one carriage return directly before the line
// feed, or at the very end of the input, is dropped. A last line without a
// line feed is still a line; an empty rest after the last line feed is not.
// A line together with its line end must fit in kMaxLineLength bytes (so a
// last line without a line end holds at most kMaxLineLength - 1 bytes); at a
// longer line Next() fails and status() carries a text ending in
// "token too long". A read(2) failure is reported the same way, with the
// system's description of the error; a descriptor that is non-blocking is
// waited on, not reported.
//
// The view handed out by Next() stays valid until the next call to Next() or
// until the reader is destroyed; for an in-memory text it points into that
// text, which the caller keeps alive.
//
// Thread safety: none; one reader is used by one thread at a time.
#ifndef PLATFORM_LINEREADER_LINEREADER_H_
#define PLATFORM_LINEREADER_LINEREADER_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace platform {

class LineReader {
 public:
  static constexpr size_t kMaxLineLength = 65536;
  // The description of the failure at an over-long line.
  static constexpr const char* kTooLongMessage = "line reader: token too long";

  // Reads the lines of text, which must outlive the reader.
  explicit LineReader(std::string_view text);
  // Reads the lines that fd delivers until its end; fd is not closed.
  explicit LineReader(int fd);

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Stores the next line, without its line end, in *line and returns true;
  // returns false at the end of the input or after a failure (see status()).
  bool Next(std::string_view* line);

  // Ok at the end of the input; otherwise the failure that ended reading.
  const Status& status() const { return status_; }

 private:
  bool nextFromText(std::string_view* line);
  bool nextFromFd(std::string_view* line);
  bool fail(Status status);

  std::string_view text_;
  size_t pos_ = 0;
  int fd_ = -1;
  bool from_fd_ = false;
  std::string buffer_;   // bytes read from fd_ not yet handed out
  size_t start_ = 0;     // start of the unconsumed part of buffer_
  bool fd_eof_ = false;
  bool done_ = false;
  Status status_;
};

}  // namespace platform

#endif  // PLATFORM_LINEREADER_LINEREADER_H_
