#include "tarvik/remote_run.h"

#include <unistd.h>

#include "platform/io/fd_stream.h"
#include "remoteshell/run.h"

namespace tarvik {

remoteshell::RunResult RunOnStandardStreams(const remoteshell::Client& client,
                                            const std::string& command,
                                            remoteshell::RunStop& stop) {
  platform::FdWriter standard_output(STDOUT_FILENO);
  platform::FdWriter standard_error(STDERR_FILENO);
  if (isatty(STDIN_FILENO)) {
    return remoteshell::Run(client, command, standard_output, standard_error, &stop);
  }
  platform::FdReader standard_input(STDIN_FILENO);
  return remoteshell::RunWithInput(client, command, standard_output, standard_error, standard_input,
                                   &stop);
}

}  // namespace tarvik
