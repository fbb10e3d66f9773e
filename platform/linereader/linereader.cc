// Both sources share one rule for a line: the bytes before its line feed (a
// carriage return among them) may number at most kMaxLineLength - 1. A text
// in memory is cut in place; a descriptor is read in chunks into a buffer
// that never needs to hold more than one line and one chunk.
#include "platform/linereader/linereader.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr size_t kMaxContent = LineReader::kMaxLineLength - 1;
constexpr size_t kChunk = 64 * 1024;
constexpr const char* kTooLong = LineReader::kTooLongMessage;

std::string_view dropCR(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

}  // namespace

LineReader::LineReader(std::string_view text) : text_(text) {}

LineReader::LineReader(int fd) : fd_(fd), from_fd_(true) {}

bool LineReader::Next(std::string_view* line) {
  if (done_) return false;
  return from_fd_ ? nextFromFd(line) : nextFromText(line);
}

bool LineReader::fail(Status status) {
  status_ = std::move(status);
  done_ = true;
  return false;
}

bool LineReader::nextFromText(std::string_view* line) {
  std::string_view rest = text_.substr(pos_);
  size_t end = rest.find('\n');
  if (end == std::string_view::npos) {
    if (rest.empty()) {
      done_ = true;
      return false;
    }
    if (rest.size() > kMaxContent) return fail(Status::Error(kTooLong));
    *line = dropCR(rest);
    pos_ = text_.size();
    return true;
  }
  if (end > kMaxContent) return fail(Status::Error(kTooLong));
  *line = dropCR(rest.substr(0, end));
  pos_ += end + 1;
  return true;
}

bool LineReader::nextFromFd(std::string_view* line) {
  size_t searched = start_;
  for (;;) {
    size_t end = buffer_.find('\n', searched);
    if (end != std::string::npos) {
      if (end - start_ > kMaxContent) return fail(Status::Error(kTooLong));
      *line = dropCR(std::string_view(buffer_).substr(start_, end - start_));
      start_ = end + 1;
      return true;
    }
    if (buffer_.size() - start_ > kMaxContent) return fail(Status::Error(kTooLong));
    if (fd_eof_) {
      done_ = true;
      if (start_ == buffer_.size()) return false;
      *line = dropCR(std::string_view(buffer_).substr(start_));
      start_ = buffer_.size();
      return true;
    }
    // Drop what was handed out before, then read the next chunk.
    buffer_.erase(0, start_);
    start_ = 0;
    searched = buffer_.size();
    buffer_.resize(searched + kChunk);
    ssize_t n;
    for (;;) {
      n = ::read(fd_, buffer_.data() + searched, kChunk);
      if (n >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
      if (errno == EINTR) continue;
      // A descriptor that the caller left non-blocking is waited on.
      pollfd readable = {fd_, POLLIN, 0};
      if (::poll(&readable, 1, -1) < 0 && errno != EINTR) break;
    }
    if (n < 0) {
      const int error = errno;
      buffer_.resize(searched);
      return fail(Status::Error("read: " + ErrorDescription(error)));
    }
    buffer_.resize(searched + static_cast<size_t>(n));
    if (n == 0) fd_eof_ = true;
  }
}

}  // namespace platform
