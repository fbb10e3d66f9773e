#include "tarvik/remote_run.h"

#include <unistd.h>

#include "platform/io/fd_stream.h"
#include "remoteshell/run.h"

namespace tarvik {

remoteshell::RunResult runOnStandardStreams(const remoteshell::Client& client,
                                            const std::string& command,
                                            remoteshell::RunStop& stop) {
  platform::FdWriter standardOutput(STDOUT_FILENO);
  platform::FdWriter standardError(STDERR_FILENO);
  if (isatty(STDIN_FILENO)) {
    return remoteshell::Run(client, command, standardOutput, standardError, &stop);
  }
  platform::FdReader standardInput(STDIN_FILENO);
  return remoteshell::RunWithInput(client, command, standardOutput, standardError, standardInput,
                                   &stop);
}

}  // namespace tarvik
