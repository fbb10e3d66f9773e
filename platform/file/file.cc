/*
 * Reads and writes whole files through POSIX descriptors, turning failures into a Status that
 * names the step and the path. Both readers open the file, take its size from fstat as a first
 * guess and let ReadToEnd fill the string; one reads from whatever kind of file it opened, the
 * other checks type and size first. Error numbers are taken before close can change errno.
 */
#include "platform/file/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/io/fd_stream.h"

namespace platform {

Status FileError(std::string_view operation, std::string_view path, int errno_value) {
  std::string message(operation);
  message += ' ';
  message += path;
  message += ": ";
  message += ErrorDescription(errno_value);
  return Status::Error(std::move(message));
}

namespace {

// Reads fd to its end straight into *content, which starts at `capacity`
// bytes and doubles, but never holds more than `limit`: reading stops
// there. Returns 0, or the error number of the read that failed; *content
// keeps what was read.
int ReadToEnd(int fd, size_t capacity, size_t limit, std::string* content) {
  content->resize(std::min(capacity, limit));
  size_t used = 0;
  int error = 0;
  for (;;) {
    // A full buffer must grow before the next read: a read with a count of 0 returns 0, which
    // would pass for the end of the file.
    if (used == content->size()) {
      if (used >= limit) break;
      // Comparing with limit / 2 keeps used * 2 from overflowing or passing limit: with limit 11,
      // a full buffer of 6 bytes grows to 11, not 12.
      content->resize(used > limit / 2 ? limit : used * 2);
    }
    ssize_t got = ::read(fd, content->data() + used, content->size() - used);
    if (got > 0) {
      used += static_cast<size_t>(got);
      continue;
    }
    if (got == 0) break;
    if (errno == EINTR) continue;
    error = errno;
    break;
  }
  content->resize(used);
  return error;
}

}  // namespace

Result<std::string> ReadWholeFile(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileError("open", path, errno);
  // Sized from the file's length when it has one, so that a large input is
  // copied once.
  struct stat info;
  size_t capacity = 65536;
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    // The spare byte lets the final read, the one that returns 0, happen without doubling the
    // buffer first.
    capacity = static_cast<size_t>(info.st_size) + 1;
  }
  std::string content;
  const int error = ReadToEnd(fd, capacity, SIZE_MAX, &content);
  ::close(fd);
  if (error != 0) return FileError("read", path, error);
  return content;
}

Result<std::string> ReadRegularFile(const std::string& path, size_t max_bytes) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileError("open", path, errno);
  // The Status argument is built before the body runs, so FileError(..., errno) sees errno before
  // close can change it.
  const auto fail = [&](Status status) {
    ::close(fd);
    return status;
  };
  const Status too_large =
      Status::Error("read " + path + ": larger than " + std::to_string(max_bytes) + " bytes");
  struct stat info;
  if (::fstat(fd, &info) != 0) return fail(FileError("read", path, errno));
  if (S_ISDIR(info.st_mode)) return fail(FileError("read", path, EISDIR));
  if (!S_ISREG(info.st_mode)) return fail(Status::Error("read " + path + ": not a regular file"));
  if (static_cast<uint64_t>(info.st_size) > max_bytes) return fail(too_large);
  // One byte more than allowed tells a file that grew since fstat.
  std::string content;
  const int error = ReadToEnd(fd, static_cast<size_t>(info.st_size) + 1, max_bytes + 1, &content);
  if (error != 0) return fail(FileError("read", path, error));
  ::close(fd);
  if (content.size() > max_bytes) return too_large;
  return content;
}

bool FileIsMissing(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) != 0 && errno == ENOENT;
}

Status WriteWholeFile(const std::string& path, std::string_view text, mode_t mode,
                      Permissions permissions) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return FileError("open", path, errno);
  // Done while the file is still empty, so that the text is not written under wider old bits.
  if (permissions == Permissions::kExact && ::fchmod(fd, mode) != 0) {
    const int saved = errno;
    ::close(fd);
    return FileError("chmod", path, saved);
  }
  if (const int error = WriteAll(fd, text); error != 0) {
    ::close(fd);
    return FileError("write", path, error);
  }
  // Checked because a file system may report a delayed write error only at close.
  if (::close(fd) != 0) return FileError("close", path, errno);
  return OkStatus();
}

}  // namespace platform
