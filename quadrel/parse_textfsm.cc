#include "quadrel/parse_textfsm.h"

#include <utility>
#include <vector>

#include "platform/file/file.h"
#include "quadrel/filename.h"
#include "quadrel/index.h"
#include "quadrel/input.h"
#include "quadrel/records.h"
#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace quadrel {

namespace {

textfsm::Options engineOptions(const Options& options) {
  textfsm::Options engine;
  engine.compat = options.compat;
  return engine;
}

}  // namespace

struct ParsedRun {
  explicit ParsedRun(const Options& options) : fsm(engineOptions(options)) {}

  InputText input;
  textfsm::TextFSM fsm;
  textfsm::ParserOutput parser;
};

RunOutcome::RunOutcome() = default;
RunOutcome::~RunOutcome() = default;
RunOutcome::RunOutcome(RunOutcome&&) noexcept = default;
RunOutcome& RunOutcome::operator=(RunOutcome&&) noexcept = default;

namespace {

RunOutcome failed(std::string message) {
  RunOutcome outcome;
  outcome.result = FailedResult(std::move(message));
  return outcome;
}

// Compiles template_text into run->fsm and parses run's input with it.
platform::Status parse(std::string_view template_text, std::string_view input, ParsedRun* run) {
  RETURN_IF_ERROR(run->fsm.ParseString(template_text));
  return run->parser.ParseTextString(input, run->fsm, /*eof=*/true);
}

platform::Result<std::string> readTemplate(const std::string& filename) {
  if (platform::FileIsMissing(filename)) {
    return platform::Status::Error("template file not found: " + filename);
  }
  return platform::ReadRegularFile(filename, kMaxTemplateBytes);
}

// The templates the index names for the platform and command, run in turn
// and merged.
RunOutcome parseThroughIndex(const std::string& command, const std::string& osName,
                             const std::string& vendor, const std::string& templatedir,
                             std::string_view input, const Options& options) {
  const std::string index_path = templatedir + "/index";
  platform::Result<std::string> index_text =
      platform::ReadRegularFile(index_path, kMaxTemplateBytes);
  if (!index_text.ok()) return failed(index_text.message());
  platform::Result<TemplateIndex> index = TemplateIndex::Parse(*index_text, index_path);
  if (!index.ok()) return failed(index.message());
  const std::string platform_name = IndexPlatform(vendor, osName);
  const IndexRow* row = index->Find(platform_name, command);
  if (row == nullptr) {
    return failed("template not found in index: platform \"" + platform_name +
                  "\", command \"" + command + "\"");
  }
  std::vector<TemplateRecords> parts;
  for (const std::string& name : row->templates) {
    platform::Result<std::string> template_text = readTemplate(templatedir + "/" + name);
    if (!template_text.ok()) return failed(template_text.message());
    platform::Result<TemplateRecords> part = RunTemplate(*template_text, input, options);
    if (!part.ok()) return failed(part.message());
    parts.push_back(std::move(*part));
  }
  RunOutcome outcome;
  outcome.result.Success = 1;
  outcome.result.Output = RecordsJson(MergeRecords(std::move(parts)));
  return outcome;
}

}  // namespace

RunOutcome RunTextFSM(const std::string& inputfile, const std::string& command,
                      const std::string& osName, const std::string& vendor,
                      const std::string& templatedir, int stdin_fd) {
  return RunTextFSM(inputfile, command, osName, vendor, templatedir, Options(), stdin_fd);
}

RunOutcome RunTextFSM(const std::string& inputfile, const std::string& command,
                      const std::string& osName, const std::string& vendor,
                      const std::string& templatedir, const Options& options, int stdin_fd) {
  if (command.empty() || vendor.empty() || (osName.empty() && !options.index)) {
    return failed("command vendor and os are required");
  }
  platform::Result<InputText> input = ReadInputText(inputfile, stdin_fd);
  if (!input.ok()) return failed(input.message());
  if (options.index) {
    return parseThroughIndex(command, osName, vendor, templatedir, input->text(), options);
  }

  const std::string filename = templateFilename(templatedir, vendor, osName, command);
  platform::Result<std::string> template_text = readTemplate(filename);
  if (!template_text.ok()) return failed(template_text.message());

  auto run = std::make_unique<ParsedRun>(options);
  run->input = std::move(*input);
  if (platform::Status status = parse(*template_text, run->input.text(), run.get());
      !status.ok()) {
    return failed(status.message());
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

platform::Result<TemplateRecords> RunTemplate(std::string_view template_text,
                                              std::string_view input, const Options& options) {
  ParsedRun run(options);
  RETURN_IF_ERROR(parse(template_text, input, &run));
  TemplateRecords part;
  part.records = run.parser.Dict();
  for (const auto& [name, value] : run.fsm.Values) {
    part.empty_values.emplace(name, textfsm::EmptyValue(value.Kind()));
    if (value.HasOption("Key")) part.keys.push_back(name);
  }
  return part;
}

Result ParseWithTemplate(std::string_view template_text, std::string_view input,
                         const Options& options) {
  ParsedRun run(options);
  if (platform::Status status = parse(template_text, input, &run); !status.ok()) {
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
  if (!written) return false;
  piece += "}\n";
  return write(piece);
}

}  // namespace quadrel
