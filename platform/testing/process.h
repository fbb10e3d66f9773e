// Runs a program to completion for end-to-end tests and collects its exit
// status and both output streams.
//
// The program's standard input is chosen per run (bytes, /dev/null, a pipe
// left open, a terminal, or none); its environment is this process's own
// with changes, or exactly the entries given; it may start in another
// directory, under another umask, and with a standard output whose reader
// has gone. SIGPIPE is in its default disposition in the program, whatever
// the caller's is; in the caller it is ignored from the first run on, so
// that a program which exits without reading its input cannot end the test.
// SIGINT, SIGTERM and SIGHUP are in their default dispositions too.
// StartProcess starts a program the same way on descriptors the caller
// holds, for tests that control the pipes themselves.
//
// Thread safety: each call is independent of the others.
#ifndef PLATFORM_TESTING_PROCESS_H_
#define PLATFORM_TESTING_PROCESS_H_

#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::testing {

enum class StdinMode {
  kBytes,     // the given bytes, then end of input
  kDevNull,   // /dev/null
  kOpenPipe,  // a pipe that stays open until the program ends
  kTerminal,  // a pseudo-terminal
  kClosed,    // descriptor 0 closed
};

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is the program path
  // Environment changes: a value sets, nullopt unsets. They apply over this
  // process's environment, or with inherit_env false over an empty one, so
  // that the program gets exactly the entries set here.
  std::vector<std::pair<std::string, std::optional<std::string>>> env;
  bool inherit_env = true;
  StdinMode stdin_mode = StdinMode::kDevNull;
  std::string stdin_bytes;
  // After this many bytes of standard output, the reading end is closed (as
  // `| head -c N` does); the rest of the output is lost.
  std::optional<size_t> stdout_limit;
  // Standard output is a pipe whose reading end is closed before the
  // program starts, so that every write to it fails; out stays empty.
  bool stdout_broken = false;
  std::string cwd;              // empty: this process's
  std::optional<mode_t> umask;  // none: this process's
  int timeout_ms = 30000;
};

struct ProcessResult {
  int exit_status = -1;  // the exit status, or -1 when killed by a signal
  int signal = 0;        // the signal that ended it, or 0
  bool timed_out = false;
  std::string out;
  std::string err;
  size_t stdin_written = 0;  // bytes of stdin_bytes the program took
  long max_rss_kb = 0;       // peak resident set (unless it timed out)
};

ProcessResult RunProcess(const ProcessOptions& options);

// Runs argv (argv[0] the program) with `input` as its standard input and
// this process's environment.
ProcessResult RunWithInput(std::vector<std::string> argv, const std::string& input);

// Starts the program as RunProcess does, but with `stdout_fd` and
// `stderr_fd` as its standard output and error, and returns at once with
// its process id, or -1; the caller reads the descriptors and waits for the
// program. Standard input is /dev/null or closed (kDevNull, kClosed), or,
// with kOpenPipe, `stdin_fd`, a pipe the caller holds; the other modes give
// -1. stdout_limit, stdout_broken and timeout_ms do not apply.
pid_t StartProcess(const ProcessOptions& options, int stdout_fd, int stderr_fd,
                   int stdin_fd = -1);

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_PROCESS_H_
