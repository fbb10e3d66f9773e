// The remote run on the process's own standard streams: when standard input
// (descriptor 0) is a terminal, nothing is forwarded and Run is used;
// otherwise (a pipe, a file, /dev/null, a closed descriptor) standard input
// goes to the remote command through RunWithInput.
//
// Thread safety: called once, from the main thread; the run's own tasks are
// joined before it returns.
#ifndef TARVIK_REMOTE_RUN_H_
#define TARVIK_REMOTE_RUN_H_

#include <string>

#include "remoteshell/client.h"
#include "remoteshell/run_stop.h"

namespace tarvik {

remoteshell::RunResult RunOnStandardStreams(const remoteshell::Client& client,
                                            const std::string& command, remoteshell::RunStop& stop);

}  // namespace tarvik

#endif  // TARVIK_REMOTE_RUN_H_
