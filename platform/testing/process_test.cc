/*
 * Runs real system programs through RunProcess and checks their exit status, ending signal and
 * captured output.
 */
#include "platform/testing/process.h"

#include <gtest/gtest.h>
#include <signal.h>

namespace platform::testing {
namespace {

TEST(RunProcess, StandardInputModes) {
  struct Case {
    StdinMode mode;
    int status;  // of `test -t 0`
  } cases[] = {{StdinMode::kTerminal, 0}, {StdinMode::kDevNull, 1}, {StdinMode::kOpenPipe, 1}};
  for (const Case& c : cases) {
    ProcessOptions options;
    options.argv = {"/bin/sh", "-c", "test -t 0"};
    options.stdin_mode = c.mode;
    EXPECT_EQ(RunProcess(options).exit_status, c.status);
  }
  ProcessOptions cat;
  cat.argv = {"/bin/cat"};
  cat.stdin_mode = StdinMode::kBytes;
  // Far more than a pipe usually holds, so cat would block on its output unless RunProcess reads
  // while it is still writing.
  cat.stdin_bytes = std::string(300000, 'x') + "end";
  ProcessResult result = RunProcess(cat);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, cat.stdin_bytes);
}

TEST(RunProcess, StdoutLimitClosesTheReadingEnd) {
  ProcessOptions options;
  options.argv = {"/usr/bin/yes"};
  options.stdout_limit = 10;
  ProcessResult result = RunProcess(options);
  // Five two-byte lines reach the limit of 10; yes never stops by itself, so a later write must
  // end it with SIGPIPE.
  EXPECT_EQ(result.out, "y\ny\ny\ny\ny\n");
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_FALSE(result.timed_out);
}

}  // namespace
}  // namespace platform::testing
