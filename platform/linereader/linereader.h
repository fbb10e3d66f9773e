// The one rule for splitting text into lines, and a reader of the lines of a
// text in memory built on it.
//
// A line ends at a line feed; one carriage return directly before the line
// feed, or at the very end of the input, is dropped. A last line without a
// line feed is still a line; an empty rest after the last line feed is not.
// A line together with its line end must fit in kMaxLineLength bytes (so a
// last line without a line end holds at most kMaxLineLength - 1 bytes); a
// longer line ends the splitting, and its failure text ends in
// "token too long".
//
// LineSplitter applies the rule to bytes that may still be arriving: a reader
// of a descriptor hands it what it has read of the next line, and it says
// whether a line is complete, more bytes are needed, the input is used up,
// or the line is too long. It never looks at the same byte twice while a
// line grows, so feeding it in small pieces costs no more than feeding it
// whole. LineReader hands out the lines of a whole text.
//
// Thread safety: none; one splitter or reader is used by one thread at a
// time.
#ifndef PLATFORM_LINEREADER_LINEREADER_H_
#define PLATFORM_LINEREADER_LINEREADER_H_

#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/status/status.h"

namespace platform {

class LineSplitter {
 public:
  static constexpr size_t kMaxLineLength = 65536;
  // The description of the failure at an over-long line.
  static constexpr const char* kTooLongMessage = "line reader: token too long";

  enum class Outcome {
    kLine,     // a line is complete
    kMore,     // the line goes on past the bytes given so far
    kEnd,      // no bytes are left and none follow
    kTooLong,  // the line does not fit in kMaxLineLength
  };

  // rest holds the bytes from the start of the next line to the end of what
  // has been read; after kMore, the next call passes the same line with
  // more bytes (the bytes may have moved). at_end says that no bytes follow
  // rest. At kLine, *line is the line without its line end, pointing into
  // rest, and *taken the number of bytes it used, line end included.
  Outcome Next(std::string_view rest, bool at_end, std::string_view* line, size_t* taken) {
    const void* lf = searched_ < rest.size()
                         ? std::memchr(rest.data() + searched_, '\n', rest.size() - searched_)
                         : nullptr;
    size_t length;
    if (lf != nullptr) {
      length = static_cast<size_t>(static_cast<const char*>(lf) - rest.data());
      if (length > kMaxContent) return tooLong();
      *taken = length + 1;
    } else {
      if (rest.size() > kMaxContent) return tooLong();
      if (!at_end) {
        searched_ = rest.size();
        return Outcome::kMore;
      }
      searched_ = 0;
      if (rest.empty()) return Outcome::kEnd;
      length = rest.size();
      *taken = length;
    }
    searched_ = 0;
    if (length > 0 && rest[length - 1] == '\r') --length;
    *line = std::string_view(rest.data(), length);
    return Outcome::kLine;
  }

 private:
  // The bytes before the line feed, a carriage return among them.
  static constexpr size_t kMaxContent = kMaxLineLength - 1;

  Outcome tooLong() {
    searched_ = 0;
    return Outcome::kTooLong;
  }

  size_t searched_ = 0;  // bytes of the line searched for a line feed so far
};

class LineReader {
 public:
  // Reads the lines of text, which must outlive the reader.
  explicit LineReader(std::string_view text) : text_(text) {}

  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // Stores the next line, without its line end, in *line and returns true;
  // returns false at the end of the text or at an over-long line (see
  // status()). The line points into the text.
  bool Next(std::string_view* line);

  // Ok at the end of the text; otherwise the failure that ended reading.
  const Status& status() const { return status_; }

 private:
  std::string_view text_;  // what is not handed out yet
  LineSplitter splitter_;
  bool done_ = false;
  Status status_;
};

}  // namespace platform

#endif  // PLATFORM_LINEREADER_LINEREADER_H_
