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
  if (owned_) close(fd_);
}

// Each line goes out in one write of its own, unbuffered, so that the trace
// of a run that hangs or is killed is there up to its last event.
void Trace::Write(std::string_view text) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  char time[32];
  const int length = std::snprintf(time, sizeof time, "%10.3f ms ", ms);
  std::string line;
  line.reserve(static_cast<size_t>(length) + text.size() + 1);
  line.append(time, static_cast<size_t>(length));
  line.append(text);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t done = 0; done < line.size();) {
    const ssize_t written = ::write(fd_, line.data() + done, line.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // a trace that cannot be written is given up
    done += static_cast<size_t>(written);
  }
}

std::string Trace::Since(Clock::time_point from) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

}  // namespace platform
