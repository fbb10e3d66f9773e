// parseTextFSM: one run of quadrel after its options are parsed.
//
// Checks that command, vendor and osName are given, reads the input (the
// file inputfile, or stdin_fd when it is empty), picks the template file
// (templateFilename), compiles it with the TextFSM engine, parses the input
// with it and returns the records as JSON. Every failure, in that order of
// steps, is folded into the Result with its message; the input is read
// before the template is looked for.
//
// RunTextFSM does the same steps but keeps the parse instead of encoding its
// records, so that WriteRunLine can write them in pieces: the result line is
// never held whole.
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

#include "platform/status/status.h"
#include "quadrel/merge.h"
#include "quadrel/result.h"

namespace quadrel {

// The largest template file (and index file) that parseTextFSM reads.
inline constexpr size_t kMaxTemplateBytes = 16 << 20;

struct Options {
  bool index = false;   // find the templates through TEMPLATEDIR/index
  bool compat = false;  // the engine's compatibility mode (textfsm/options.h)
};

Result parseTextFSM(const std::string& inputfile, const std::string& command,
                    const std::string& osName, const std::string& vendor,
                    const std::string& templatedir, int stdin_fd = STDIN_FILENO);

// The last steps alone: compiles template_text, parses input with it (the
// implicit record at the end included) and encodes the records.
Result ParseWithTemplate(std::string_view template_text, std::string_view input,
                         const Options& options = {});

// A successful parse: the input, the template and the records.
struct ParsedRun;

struct RunOutcome {
  RunOutcome();
  ~RunOutcome();
  RunOutcome(RunOutcome&&) noexcept;
  RunOutcome& operator=(RunOutcome&&) noexcept;

  Result result;                      // Output unset on success: see parsed
  std::unique_ptr<ParsedRun> parsed;  // set on success only
};

RunOutcome RunTextFSM(const std::string& inputfile, const std::string& command,
                      const std::string& osName, const std::string& vendor,
                      const std::string& templatedir, int stdin_fd = STDIN_FILENO);
RunOutcome RunTextFSM(const std::string& inputfile, const std::string& command,
                      const std::string& osName, const std::string& vendor,
                      const std::string& templatedir, const Options& options,
                      int stdin_fd = STDIN_FILENO);

// Compiles template_text and parses input with it; the error is the
// engine's message.
platform::Result<TemplateRecords> RunTemplate(std::string_view template_text,
                                              std::string_view input,
                                              const Options& options = {});

// Writes the result line of outcome with write, which is given one piece
// after another and returns false when it failed; false when a write failed.
bool WriteRunLine(const RunOutcome& outcome, const std::function<bool(std::string_view)>& write);

}  // namespace quadrel

#endif  // QUADREL_PARSE_TEXTFSM_H_
