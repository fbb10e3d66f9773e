/*
 * Turns raw descriptor calls into complete writes and interruptible reads that report through
 * IoResult. FdWriter goes through WriteAll, which loops until the bytes are taken or an error
 * stays. Read waits in poll on its descriptor and the wake-up pipe, and Interrupt sets its flag
 * before writing to that pipe, so a woken Read finds the flag set.
 */
#include "platform/io/fd_stream.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include "platform/status/status.h"

namespace platform {
namespace {

Status ErrnoStatus(const char* what, int fd, int error) {
  return Status::Errorf("%s fd %d: %s", what, fd, ErrorDescription(error).c_str());
}

}  // namespace

int WriteAll(int fd, std::string_view bytes, size_t* written) {
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    // If a write of 10 bytes takes 4, done becomes 4 and the next call offers the other 6.
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd writable = {fd, POLLOUT, 0};
      if (::poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
    }
    // A write that takes nothing yet sets no error is reported as EIO, since retrying it could
    // loop forever.
    error = n < 0 ? errno : EIO;
    break;
  }
  if (written != nullptr) *written = done;
  return error;
}

IoResult FdWriter::Write(std::string_view bytes) {
  IoResult result;
  if (const int error = WriteAll(fd_, bytes, &result.count); error == EPIPE) {
    result.eof = true;
  } else if (error != 0) {
    result.status = ErrnoStatus("write", fd_, error);
  }
  return result;
}

FdReader::FdReader(int fd) : fd_(fd) {
  // Test the descriptor before opening the wake-up pipe, which would
  // otherwise take a free number such as this one.
  open_ = ::fcntl(fd_, F_GETFD) != -1;
  // Without the pipe Read still works, but Interrupt cannot by itself end a poll that is already
  // waiting.
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

FdReader::~FdReader() {
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
}

void FdReader::Interrupt() {
  interrupted_.store(true);
  if (wake_[1] >= 0) {
    char byte = 1;
    while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
    }
  }
}

IoResult FdReader::Read(char* buffer, size_t size) {
  IoResult result;
  if (!open_) {
    result.eof = true;
    return result;
  }
  for (;;) {
    if (interrupted_.load()) {
      result.eof = true;
      return result;
    }
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int ready = ::poll(p, wake_[0] >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      result.status = ErrnoStatus("poll", fd_, errno);
      return result;
    }
    if (interrupted_.load() || (p[1].revents & POLLIN)) continue;  // tested at the top
    // The descriptor was closed after the reader was made; this ends the input just as one that
    // was never open does.
    if (p[0].revents & POLLNVAL) {
      result.eof = true;
      return result;
    }
    if (p[0].revents == 0) continue;
    // Hang-up and error conditions also come here, and read then tells remaining data, end of
    // input and failure apart.
    ssize_t n = ::read(fd_, buffer, size);
    if (n > 0) {
      result.count = static_cast<size_t>(n);
      return result;
    }
    if (n == 0) {
      result.eof = true;
      return result;
    }
    if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
    result.status = ErrnoStatus("read", fd_, errno);
    return result;
  }
}

}  // namespace platform
