// The remote run on the process's own standard streams: when standard input
// (descriptor 0) is a terminal, nothing is forwarded and Run is used;
// otherwise (a pipe, a file, /dev/null, a closed descriptor) standard input
// goes to the remote command through RunWithInput.
//
// A PowerShell command's standard error is decoded as it arrives
// (remoteshell/powershell/clixml_decoder.h) and written as text. Once the
// run has returned, however it ended (the command done, a failure, a stop),
// whatever the decoder still holds is written as it came: the raw bytes of
// a record that had not ended. A failure to write that fails a run that had
// not failed otherwise.
//
// Thread safety: called once, from the main thread; the run's own tasks are
// joined before it returns.
#ifndef TARVIK_REMOTE_RUN_H_
#define TARVIK_REMOTE_RUN_H_

#include <string>

#include "remoteshell/client.h"
#include "remoteshell/run_stop.h"

namespace tarvik {

// What a remote run starts on the host.
struct RemoteCommand {
  std::string line;  // the command line the host runs
  // The line runs powershell.exe, whose standard error carries serialized
  // records (-ps).
  bool powershell = false;
};

remoteshell::RunResult RunOnStandardStreams(const remoteshell::Client& client,
                                            const RemoteCommand& command,
                                            remoteshell::RunStop& stop);

}  // namespace tarvik

#endif  // TARVIK_REMOTE_RUN_H_
