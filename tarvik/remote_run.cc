#include "tarvik/remote_run.h"

#include <unistd.h>

#include "platform/io/fd_stream.h"
#include "remoteshell/powershell/clixml_decoder.h"
#include "remoteshell/run.h"

namespace tarvik {
namespace {

remoteshell::RunResult runOn(const remoteshell::Client& client, const std::string& line,
                             platform::Writer& standard_output, platform::Writer& standard_error,
                             remoteshell::RunStop& stop) {
  if (isatty(STDIN_FILENO)) {
    return remoteshell::Run(client, line, standard_output, standard_error, &stop);
  }
  platform::FdReader standard_input(STDIN_FILENO);
  return remoteshell::RunWithInput(client, line, standard_output, standard_error, standard_input,
                                   &stop);
}

}  // namespace

remoteshell::RunResult RunOnStandardStreams(const remoteshell::Client& client,
                                            const RemoteCommand& command,
                                            remoteshell::RunStop& stop) {
  platform::FdWriter standard_output(STDOUT_FILENO);
  platform::FdWriter standard_error(STDERR_FILENO);
  if (!command.powershell) {
    return runOn(client, command.line, standard_output, standard_error, stop);
  }
  remoteshell::powershell::ClixmlWriter records(standard_error);
  remoteshell::RunResult result = runOn(client, command.line, standard_output, records, stop);
  // The run's tasks are joined: nothing more reaches the decoder.
  platform::Status finished = records.Finish();
  if (!finished.ok() && result.error.ok() && !stop.Stopped()) result = {1, finished};
  return result;
}

}  // namespace tarvik
