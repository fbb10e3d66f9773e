// Runs a program to completion for the end-to-end tests, with the shared
// runner in platform/testing: feeds it standard input, collects standard
// output and standard error, and returns them with the exit status in the
// shape these tests compare.
//
// Thread safety: each call is independent.
#ifndef QUADREL_TESTSUPPORT_RUN_PROCESS_H_
#define QUADREL_TESTSUPPORT_RUN_PROCESS_H_

#include <cstddef>
#include <string>
#include <vector>

namespace quadrel::testsupport {

struct ProcessResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string stdout_text;
  std::string stderr_text;
  size_t stdin_written = 0;  // bytes of the standard input text the program took
};

// arguments[0] is the program path and also its argv[0]; the environment
// is inherited.
ProcessResult RunProcess(const std::vector<std::string>& arguments, const std::string& stdin_text);

}  // namespace quadrel::testsupport

#endif  // QUADREL_TESTSUPPORT_RUN_PROCESS_H_
