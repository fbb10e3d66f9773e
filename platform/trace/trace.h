// Trace: where a program writes a trace of what it does, one line per event,
// each line starting with the time since the program started in
// milliseconds ("   12.345 ms connection ...").
//
// Tracing is off unless a Trace was opened: the layers that trace hold a
// `Trace*` that is null then, and test it once per event before they build
// anything, so that an untraced run costs that test alone. What goes into a
// line is the caller's choice; a trace is meant to be read by a person
// (secrets never go in: callers pass sizes and names, not contents).
//
// Thread safety: Write may be called from several threads at once; each
// line is written whole, in one piece.
#ifndef PLATFORM_TRACE_TRACE_H_
#define PLATFORM_TRACE_TRACE_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace platform {

class Trace {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens `path` for writing (created with mode 0600, or truncated), "-"
  // being standard error; fails with "open PATH: CAUSE". Times count from
  // `start`.
  static Result<std::unique_ptr<Trace>> Open(const std::string& path, Clock::time_point start);

  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;
  ~Trace();

  // When a line goes out to the file. kNow: at once, with every line held
  // back before it; for a line after which the program may wait (a request
  // sent, a connection opened), so that the trace of a run that hangs or is
  // killed shows what it waits for. kWithNext: with the next kNow line, or
  // when the trace is closed; for a line that the next event follows at
  // once (an answer, before the next request), which saves a write.
  enum class Flush { kNow, kWithNext };

  // Writes one line: the time, then `text`, then a line end.
  void Write(std::string_view text, Flush flush = Flush::kNow);

  // Milliseconds from `from` to now, as a trace line gives a duration
  // ("12.3 ms").
  static std::string Since(Clock::time_point from);

 private:
  Trace(int fd, bool owned, Clock::time_point start) : fd_(fd), owned_(owned), start_(start) {}

  void writeOut();  // the held lines, under mutex_

  std::mutex mutex_;
  std::string held_;  // lines not yet written; guarded by mutex_
  int fd_;
  bool owned_;
  Clock::time_point start_;
};

}  // namespace platform

#endif  // PLATFORM_TRACE_TRACE_H_
