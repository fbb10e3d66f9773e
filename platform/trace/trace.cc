#include "platform/trace/trace.h"

#include <cerrno>
#include <cstdio>

namespace platform {

Result<std::unique_ptr<Trace>> Trace::Open(const std::string& path, Clock::time_point start) {
  if (path == "-") return std::unique_ptr<Trace>(new Trace(stderr, false, start));
  std::FILE* file = std::fopen(path.c_str(), "we");
  if (file == nullptr) {
    return Status::Error("open " + path + ": " + ErrorDescription(errno));
  }
  return std::unique_ptr<Trace>(new Trace(file, true, start));
}

Trace::~Trace() {
  if (owned_) std::fclose(file_);
}

void Trace::Write(std::string_view text) {
  const double ms =
      std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  char time[32];
  const int length = std::snprintf(time, sizeof time, "%10.3f ms ", ms);
  std::string line;
  line.reserve(static_cast<size_t>(length) + text.size() + 1);
  line.append(time, static_cast<size_t>(length));
  line.append(text);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fflush(file_);
}

std::string Trace::Since(Clock::time_point from) {
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - from).count();
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

}  // namespace platform
