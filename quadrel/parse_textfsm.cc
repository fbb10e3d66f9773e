/*
 * Turns device text and a TextFSM template into JSON records. A run checks its arguments, reads
 * the input and then takes one of two paths: a single template chosen by file name, whose parse is
 * kept in a ParsedRun and encoded later, or the templates of an index row, whose records are
 * merged and encoded at once. A null parsed pointer therefore means that result already holds the
 * final answer, be it a failure or a merged success, and parseTextFSM and WriteRunLine both branch
 * on it.
 */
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

// Members are destroyed in reverse order, so input outlives the engine and the parser that worked
// on it.
struct ParsedRun {
  explicit ParsedRun(const Options& options) : fsm(EngineOptions(options)) {}

  // Static, because it runs in the constructor's initializer list before fsm exists. The index
  // option is not passed on: it affects the choice of templates, not the engine.
  static textfsm::Options EngineOptions(const Options& options) {
    textfsm::Options engine;
    engine.compat = options.compat;
    return engine;
  }

  InputText input;
  textfsm::TextFSM fsm;
  textfsm::ParserOutput parser;
};

// Defaulted here rather than in the header, because destroying the unique_ptr needs ParsedRun to
// be a complete type.
RunOutcome::RunOutcome() = default;
RunOutcome::~RunOutcome() = default;
RunOutcome::RunOutcome(RunOutcome&&) noexcept = default;
RunOutcome& RunOutcome::operator=(RunOutcome&&) noexcept = default;

namespace {

// Leaves parsed null, which sends WriteRunLine to the plain ResultLine branch.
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

// Gives the empty value of the same variant alternative that a Value of this kind holds, so a
// blank List is [] and not "". kText breaks out to the final return.
textfsm::ValueData EmptyValue(textfsm::ValueKind kind) {
  switch (kind) {
    case textfsm::ValueKind::kTextList: return std::vector<std::string>{};
    case textfsm::ValueKind::kMap: return textfsm::TextMap{};
    case textfsm::ValueKind::kMapList: return std::vector<textfsm::TextMap>{};
    case textfsm::ValueKind::kText: break;
  }
  return std::string();
}

// The existence test comes first so that a missing template gets its own message; other failures
// carry the text of the read itself.
platform::Result<std::string> ReadTemplate(const std::string& filename) {
  if (platform::FileIsMissing(filename)) {
    return platform::Status::Error("template file not found: " + filename);
  }
  return platform::ReadRegularFile(filename, kMaxTemplateBytes);
}

// The templates the index names for the platform and command, run in turn
// and merged.
RunOutcome ParseThroughIndex(const std::string& command, const std::string& osName,
                             const std::string& vendor, const std::string& templatedir,
                             std::string_view input, const Options& options) {
  const std::string index_path = templatedir + "/index";
  platform::Result<std::string> index_text =
      platform::ReadRegularFile(index_path, kMaxTemplateBytes);
  if (!index_text.ok()) return Failed(index_text.message());
  platform::Result<TemplateIndex> index = TemplateIndex::Parse(*index_text, index_path);
  if (!index.ok()) return Failed(index.message());
  const std::string platform_name = IndexPlatform(vendor, osName);
  const IndexRow* row = index->Find(platform_name, command);
  if (row == nullptr) {
    return Failed("template not found in index: platform \"" + platform_name +
                  "\", command \"" + command + "\"");
  }
  std::vector<TemplateRecords> parts;
  // All or nothing: the first template that cannot be read or parsed ends the run, and the parts
  // gathered so far are dropped. Parts keep the order of the row, which is the order MergeRecords
  // receives.
  for (const std::string& name : row->templates) {
    platform::Result<std::string> template_text = ReadTemplate(templatedir + "/" + name);
    if (!template_text.ok()) return Failed(template_text.message());
    platform::Result<TemplateRecords> part = RunTemplate(*template_text, input, options);
    if (!part.ok()) return Failed(part.message());
    parts.push_back(std::move(*part));
  }
  // parsed stays null although the run succeeded, since there is no single parse to keep; Output
  // is encoded here instead.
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
  // An empty osName is accepted only with the index option: command "c", vendor "v" and osName ""
  // fail here without it and go on to the index lookup with it.
  if (command.empty() || vendor.empty() || (osName.empty() && !options.index)) {
    return Failed("command vendor and os are required");
  }
  platform::Result<InputText> input = ReadInputText(inputfile, stdin_fd);
  if (!input.ok()) return Failed(input.message());
  // input stays a local on this path. That suffices because the outcome carries finished JSON and
  // no parse.
  if (options.index) {
    return ParseThroughIndex(command, osName, vendor, templatedir, input->text(), options);
  }

  const std::string filename = templateFilename(templatedir, vendor, osName, command);
  platform::Result<std::string> template_text = ReadTemplate(filename);
  if (!template_text.ok()) return Failed(template_text.message());

  // On the heap, so moving the RunOutcome passes on a pointer and the run itself stays at its
  // address.
  auto run = std::make_unique<ParsedRun>(options);
  // The text must be moved in before parsing, so that the engine reads the buffer that lives as
  // long as the records.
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
  // With parsed null, Output is already what it should be and must not be overwritten.
  if (outcome.parsed != nullptr) outcome.result.Output = RecordsJson(outcome.parsed->parser.records());
  // A member of a local is not moved implicitly on return; without std::move the whole JSON text
  // would be copied.
  return std::move(outcome.result);
}

platform::Result<TemplateRecords> RunTemplate(std::string_view template_text,
                                              std::string_view input, const Options& options) {
  ParsedRun run(options);
  RETURN_IF_ERROR(Parse(template_text, input, &run));
  TemplateRecords part;
  part.records = run.parser.Dict();
  // Goes over the template's Values, not the records, so the empty values and keys are filled in
  // even when the input produced no record.
  for (const auto& [name, value] : run.fsm.Values) {
    part.empty_values.emplace(name, EmptyValue(value.Kind()));
    if (value.HasOption("Key")) part.keys.push_back(name);
  }
  return part;
}

Result ParseWithTemplate(std::string_view template_text, std::string_view input,
                         const Options& options) {
  ParsedRun run(options);
  if (platform::Status status = Parse(template_text, input, &run); !status.ok()) {
    return FailedResult(status.message());
  }
  Result result;
  result.Success = 1;
  result.Output = RecordsJson(run.parser.records());
  return result;
}

// The pieces joined must equal what ResultLine would give, so the field order and punctuation here
// have to follow it. The opening text sits in piece before the records and leaves with the first
// write. With no records there is a single write, ending in "output":[]}.
bool WriteRunLine(const RunOutcome& outcome, const std::function<bool(std::string_view)>& write) {
  if (outcome.parsed == nullptr) return write(ResultLine(outcome.result));
  std::string piece = "{\"success\":1,\"error\":\"\",\"output\":";
  const bool written = WriteRecordsJson(outcome.parsed->parser.records(), &piece,
                                        [&](std::string* out) {
                                          const bool ok = write(*out);
                                          // Emptied after the write, since write is given a view
                                          // of this string; otherwise the next piece would repeat
                                          // these bytes.
                                          out->clear();
                                          return ok;
                                        });
  if (!written) return false;
  piece += "}\n";
  // Sends the records left below the piece size together with the closing brace and newline.
  return write(piece);
}

}  // namespace quadrel
