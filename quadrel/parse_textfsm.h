// parseTextFSM: one run of quadrel after its options are parsed.
//
// Every way in goes through the same stages. The run checks that command,
// vendor and osName are given and reads the input once (the file
// inputfile, or stdin_fd when it is empty). It then picks the templates:
// the file templateFilename names, or, with Options::index, the templates
// of the first row of TEMPLATEDIR/index that fits. Each is read, compiled
// by the TextFSM engine and run over the input into a record store of its
// own; several are joined by the first one's Key Values (merge.h). The
// outcome keeps the stores, and WriteRunLine writes its line in pieces: the
// result line is never held whole.
//
// Every failure, in that order of steps, is folded into the outcome's
// Result with its message; the input is read before the templates are
// looked for. Under Options::index a template's own error (it does not
// compile, or its parse fails) starts with the template's file name and
// the index line that chose it ("x.textfsm (index line 4): "), and a
// compile error that the compatibility mode would not raise ends with
// "; -compat accepts this expression".
//
// Thread safety: one call per thread; it reads files and stdin_fd.
#ifndef QUADREL_PARSE_TEXTFSM_H_
#define QUADREL_PARSE_TEXTFSM_H_

#include <unistd.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "quadrel/result.h"

namespace quadrel {

// The largest template file (and index file) that parseTextFSM reads.
inline constexpr size_t kMaxTemplateBytes = 16 << 20;

struct Options {
  bool index = false;   // find the templates through TEMPLATEDIR/index
  bool compat = false;  // the engine's compatibility mode (textfsm/options.h)
};

// A successful run: the input, the compiled templates and their records.
struct ParsedRun;

struct RunOutcome {
  RunOutcome();
  ~RunOutcome();
  RunOutcome(RunOutcome&&) noexcept;
  RunOutcome& operator=(RunOutcome&&) noexcept;

  Result result;                      // Output unset on success: see parsed
  std::unique_ptr<ParsedRun> parsed;  // set on success only
};

RunOutcome parseTextFSM(const std::string& inputfile, const std::string& command,
                        const std::string& osName, const std::string& vendor,
                        const std::string& templatedir, const Options& options = {},
                        int stdin_fd = STDIN_FILENO);

// Writes the result line of outcome with write, which is given one piece
// after another and returns false when it failed; false when a write failed.
bool WriteRunLine(const RunOutcome& outcome, const std::function<bool(std::string_view)>& write);

}  // namespace quadrel

#endif  // QUADREL_PARSE_TEXTFSM_H_
