#include "quadrel/parse_textfsm.h"

#include "platform/file/file.h"
#include "quadrel/filename.h"
#include "quadrel/input.h"
#include "quadrel/records.h"
#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace quadrel {

struct ParsedRun {
  InputText input;
  textfsm::TextFSM fsm;
  textfsm::ParserOutput parser;
};

RunOutcome::RunOutcome() = default;
RunOutcome::~RunOutcome() = default;
RunOutcome::RunOutcome(RunOutcome&&) noexcept = default;
RunOutcome& RunOutcome::operator=(RunOutcome&&) noexcept = default;

namespace {

RunOutcome Failed(std::string message) {
  RunOutcome outcome;
  outcome.result = FailedResult(std::move(message));
  return outcome;
}

// Compiles template_text into run->fsm and parses run's input with it.
platform::Status Parse(std::string_view template_text, std::string_view input, ParsedRun* run) {
  RETURN_IF_ERROR(run->fsm.ParseString(template_text));
  return run->parser.ParseTextString(input, run->fsm, /*eof=*/true);
}

}  // namespace

RunOutcome RunTextFSM(const std::string& inputfile, const std::string& command,
                      const std::string& osName, const std::string& vendor,
                      const std::string& templatedir, int stdin_fd) {
  if (command.empty() || vendor.empty() || osName.empty()) {
    return Failed("command vendor and os are required");
  }
  platform::Result<InputText> input = ReadInputText(inputfile, stdin_fd);
  if (!input.ok()) return Failed(input.message());

  const std::string filename = templateFilename(templatedir, vendor, osName, command);
  if (platform::FileIsMissing(filename)) return Failed("template file not found: " + filename);
  platform::Result<std::string> template_text =
      platform::ReadRegularFile(filename, kMaxTemplateBytes);
  if (!template_text.ok()) return Failed(template_text.message());

  auto run = std::make_unique<ParsedRun>();
  run->input = std::move(*input);
  if (platform::Status status = Parse(*template_text, run->input.text(), run.get());
      !status.ok()) {
    return Failed(status.message());
  }
  RunOutcome outcome;
  outcome.result.Success = 1;
  outcome.parsed = std::move(run);
  return outcome;
}

Result parseTextFSM(const std::string& inputfile, const std::string& command,
                    const std::string& osName, const std::string& vendor,
                    const std::string& templatedir, int stdin_fd) {
  RunOutcome outcome = RunTextFSM(inputfile, command, osName, vendor, templatedir, stdin_fd);
  if (outcome.parsed != nullptr) outcome.result.Output = RecordsJson(outcome.parsed->parser.records());
  return std::move(outcome.result);
}

Result ParseWithTemplate(std::string_view template_text, std::string_view input) {
  ParsedRun run;
  if (platform::Status status = Parse(template_text, input, &run); !status.ok()) {
    return FailedResult(status.message());
  }
  Result result;
  result.Success = 1;
  result.Output = RecordsJson(run.parser.records());
  return result;
}

bool WriteRunLine(const RunOutcome& outcome, const std::function<bool(std::string_view)>& write) {
  if (outcome.parsed == nullptr) return write(ResultLine(outcome.result));
  std::string piece = "{\"success\":1,\"error\":\"\",\"output\":";
  const bool written = WriteRecordsJson(outcome.parsed->parser.records(), &piece,
                                        [&](std::string* out) {
                                          const bool ok = write(*out);
                                          out->clear();
                                          return ok;
                                        });
  return written && write("}\n");
}

}  // namespace quadrel
