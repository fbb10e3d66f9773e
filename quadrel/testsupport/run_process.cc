#include "quadrel/testsupport/run_process.h"

#include <utility>

#include "platform/testing/process.h"

namespace quadrel::testsupport {

ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& stdin_text) {
  platform::testing::ProcessOptions options;
  options.argv = arguments;
  options.stdin_mode = platform::testing::StdinMode::kBytes;
  options.stdin_bytes = stdin_text;
  platform::testing::ProcessResult run = platform::testing::RunProcess(options);
  ProcessResult result;
  result.status = run.exit_status;
  result.stdout_text = std::move(run.out);
  result.stderr_text = std::move(run.err);
  result.stdin_written = run.stdin_written;
  return result;
}

}  // namespace quadrel::testsupport
