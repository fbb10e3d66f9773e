// quadrel: parses a device command's output with the TextFSM template for
// the vendor, operating system and command, and prints one JSON line; or,
// with -version, prints its version.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "platform/flags/flags.h"
#include "platform/io/fd_stream.h"
#include "quadrel/parse_textfsm.h"
#include "quadrel/result.h"
#include "quadrel/version.h"

int main(int argc, char** argv) {
  // A reader that has gone away makes a write fail instead of ending the
  // process, so the exit status stays one of ours.
  ::signal(SIGPIPE, SIG_IGN);
  platform::flags::FlagSet flags(argc > 0 ? argv[0] : "quadrel");
  const std::string* inputfile = flags.String(
      "inputfile", "", "file to read input from, if not provided input is read from the input pipe");
  const std::string* command = flags.String("command", "", "command that created the input data");
  const std::string* os =
      flags.String("os", "", "OS running on device that created the input data (eg. ios)");
  const std::string* vendor =
      flags.String("vendor", "", "vendor of device that created the input data (eg. ios)");
  const std::string* templatedir = flags.String(
      "templatedir", "/usr/local/dunwel/ntc_templates", "directory where ntc_templates can be found");
  const bool* compat = flags.Bool(
      "compat", false, "match the results the template collection was written against");
  const bool* index =
      flags.Bool("index", false, "find the template through the template directory's index file");
  const bool* version = flags.Bool("version", false, "print version and exit");

  switch (flags.Parse(argc, argv, stderr).outcome) {
    case platform::flags::ParseOutcome::kOk: break;
    case platform::flags::ParseOutcome::kHelp: return 0;
    case platform::flags::ParseOutcome::kError: return 2;
  }
  if (*version) {
    const std::string line = std::string(quadrel::kVersion) + "\n";
    return platform::WriteAll(STDOUT_FILENO, line) == 0 ? 0 : 1;
  }

  // Nothing below throws by design; an allocation failure on a huge input
  // still ends in the JSON line rather than an abort.
  quadrel::RunOutcome outcome;
  try {
    quadrel::Options options;
    options.index = *index;
    options.compat = *compat;
    outcome = quadrel::parseTextFSM(*inputfile, *command, *os, *vendor, *templatedir, options);
  } catch (const std::bad_alloc&) {
    outcome = quadrel::RunOutcome();
    outcome.result = quadrel::FailedResult("out of memory");
  } catch (const std::exception& e) {
    outcome = quadrel::RunOutcome();
    outcome.result = quadrel::FailedResult(e.what());
  }
  // A result line that never reached the caller is not a success.
  const bool written = quadrel::WriteRunLine(
      outcome, [](std::string_view piece) { return platform::WriteAll(STDOUT_FILENO, piece) == 0; });
  // The parse is not taken apart: the process ends here.
  ::_exit(!written ? 1 : outcome.result.Success == 1 ? 0 : 1);
}
