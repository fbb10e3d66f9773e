#include "platform/trace/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace platform {

Result<std::unique_ptr<Trace>> Trace::Open(const std::string& path, Clock::time_point start) {
  if (path == "-") return std::unique_ptr<Trace>(new Trace(STDERR_FILENO, false, start));
  // The trace names hosts and accounts: for its owner's eyes.
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error("open " + path + ": " + ErrorDescription(errno));
  return std::unique_ptr<Trace>(new Trace(fd, true, start));
}

Trace::~Trace() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writeOut();
  }
  if (owned_) close(fd_);
}

// The lines go out in one write with the next line that must be there at
// once (Flush::kNow), so that the trace of a run that hangs or is killed is
// there up to the event it waits after.
void Trace::Write(std::string_view text, Flush flush) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  char time[32];
  const int length = std::snprintf(time, sizeof time, "%10.3f ms ", ms);
  std::lock_guard<std::mutex> lock(mutex_);
  held_.append(time, static_cast<size_t>(length));
  held_.append(text);
  held_.push_back('\n');
  if (flush == Flush::kNow) writeOut();
}

void Trace::writeOut() {
  for (size_t done = 0; done < held_.size();) {
    const ssize_t written = ::write(fd_, held_.data() + done, held_.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;  // a trace that cannot be written is given up
    done += static_cast<size_t>(written);
  }
  held_.clear();
}

std::string Trace::Since(Clock::time_point from) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

}  // namespace platform
