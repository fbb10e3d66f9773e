// The two run operations: one command line in a new shell of a client, its
// output copied to the caller's writers as it arrives and, with
// RunWithInput, the caller's reader copied to its input; then the shell is
// deleted. The result is the remote exit code and the error that ended the
// run, if any (RunResult, run_stop.h).
//
// With `stop`, the run ends early, cleaning up, when it is stopped
// (run_stop.h).
//
// Thread safety: a run uses tasks of its own and joins them before it
// returns; several runs of one client may go on at once.
#ifndef REMOTESHELL_RUN_H_
#define REMOTESHELL_RUN_H_

#include <string_view>

#include "platform/io/io.h"
#include "remoteshell/run_stop.h"

namespace remoteshell {

class Client;

RunResult Run(const Client& client, std::string_view command, platform::Writer& stdout_writer,
              platform::Writer& stderr_writer, RunStop* stop = nullptr);
RunResult RunWithInput(const Client& client, std::string_view command,
                       platform::Writer& stdout_writer, platform::Writer& stderr_writer,
                       platform::Reader& stdin_reader, RunStop* stop = nullptr);

}  // namespace remoteshell

#endif  // REMOTESHELL_RUN_H_
