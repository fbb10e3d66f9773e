/*
 * Runs one or more TextFSM templates over a single input and keeps what they produced alive until
 * it has been written as JSON. parseTextFSM hands an empty ParsedRun to runStages, which fills it
 * step by step and stops at the first failing status. That status becomes a failed Result and the
 * half-filled run is dropped; otherwise the run moves into the outcome. Its view holds plain
 * pointers to the record stores inside the ParsedTemplates, so WriteRunLine can read it just as
 * long as the outcome owns the run.
 */
#include "quadrel/parse_textfsm.h"

#include <utility>
#include <vector>

#include "platform/file/file.h"
#include "quadrel/filename.h"
#include "quadrel/index.h"
#include "quadrel/input.h"
#include "quadrel/merge.h"
#include "quadrel/records.h"
#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace quadrel {

namespace {

textfsm::Options engineOptions(bool compat) {
  textfsm::Options engine;
  engine.compat = compat;
  return engine;
}

// A template the run parses with: its file, and what its own errors start
// with (nothing unless the index chose it).
struct TemplateChoice {
  std::string path;
  std::string error_prefix;
};

// A template compiled and run over the input.
struct ParsedTemplate {
  explicit ParsedTemplate(const Options& options) : fsm(engineOptions(options.compat)) {}

  textfsm::TextFSM fsm;
  textfsm::ParserOutput parser;
};

}  // namespace

// Members are destroyed in reverse order, so the view goes before the stores it points into. Keep
// view last.
struct ParsedRun {
  InputText input;
  // Held by pointer so that each ParsedTemplate keeps its address when the vector grows; runStages
  // stores pointers to their records while it is still adding more.
  std::vector<std::unique_ptr<ParsedTemplate>> templates;
  RecordsView view;
};

// Defaulted here and not in the header because unique_ptr needs the complete ParsedRun to delete
// it, and the header just declares that type.
RunOutcome::RunOutcome() = default;
RunOutcome::~RunOutcome() = default;
RunOutcome::RunOutcome(RunOutcome&&) noexcept = default;
RunOutcome& RunOutcome::operator=(RunOutcome&&) noexcept = default;

namespace {

platform::Result<std::string> readTemplate(const std::string& filename) {
  // Tested first to give a missing template its own message; a path that exists but cannot be read
  // gets the message of ReadRegularFile.
  if (platform::FileIsMissing(filename)) {
    return platform::Status::Error("template file not found: " + filename);
  }
  return platform::ReadRegularFile(filename, kMaxTemplateBytes);
}

// The templates the first fitting row of the index names, first one first.
platform::Result<std::vector<TemplateChoice>> chooseThroughIndex(const std::string& command,
                                                                 const std::string& osName,
                                                                 const std::string& vendor,
                                                                 const std::string& templatedir) {
  const std::string index_path = templatedir + "/index";
  platform::Result<std::string> index_text =
      platform::ReadRegularFile(index_path, kMaxTemplateBytes);
  if (!index_text.ok()) return index_text.status();
  platform::Result<TemplateIndex> index = TemplateIndex::Parse(std::move(*index_text), index_path);
  if (!index.ok()) return index.status();
  const std::string platform_name = IndexPlatform(vendor, osName);
  platform::Result<const IndexRow*> found = index->Find(platform_name, command);
  if (!found.ok()) return found.status();
  const IndexRow* row = *found;
  // Find reports two things apart: a failed status is an error of the search itself, while success
  // with a null row means that no row fits.
  if (row == nullptr) {
    return platform::Status::Error("template not found in index: platform \"" + platform_name +
                                   "\", command \"" + command + "\"");
  }
  std::vector<TemplateChoice> chosen;
  for (const std::string& name : row->templates()) {
    // The choices are strings built afresh, so nothing returned refers to row or to the index,
    // which is destroyed on return. With templatedir "/t" and name "x.textfsm" the path is
    // "/t/x.textfsm".
    chosen.push_back({templatedir + "/" + name,
                      name + " (index line " + std::to_string(row->line) + "): "});
  }
  return chosen;
}

// Reads, compiles and runs the chosen template over input into *parsed.
platform::Status parseWith(const TemplateChoice& choice, std::string_view input,
                           const Options& options, ParsedTemplate* parsed) {
  platform::Result<std::string> template_text = readTemplate(choice.path);
  if (!template_text.ok()) return template_text.status();
  if (platform::Status status = parsed->fsm.ParseString(*template_text); !status.ok()) {
    std::string message = choice.error_prefix + status.message();
    // Only the compatibility mode compiles expressions differently, so a
    // template it compiles failed on an expression that it accepts.
    if (options.index && !options.compat &&
        textfsm::TextFSM(engineOptions(true)).ParseString(*template_text).ok()) {
      // The trial compile used a temporary engine, so *parsed is unchanged and the run still
      // fails; the hint alters the message alone.
      message += "; -compat accepts this expression";
    }
    return status.WithMessage(std::move(message));
  }
  // The whole input goes in with one call, so the end of the text is the end of the input and the
  // engine does its end-of-input work here, such as saving a last record.
  if (platform::Status status = parsed->parser.ParseTextString(input, parsed->fsm, /*eof=*/true);
      !status.ok()) {
    return status.WithMessage(choice.error_prefix + status.message());
  }
  return platform::Status();
}

// Names of the Values with the Key option, in the order of fsm.Values; empty when the template has
// none.
std::vector<std::string> keyValues(const textfsm::TextFSM& fsm) {
  std::vector<std::string> keys;
  for (const auto& [name, value] : fsm.Values) {
    if (value.HasOption("Key")) keys.push_back(name);
  }
  return keys;
}

// The stages of a run, into *run.
platform::Status runStages(const std::string& inputfile, const std::string& command,
                           const std::string& osName, const std::string& vendor,
                           const std::string& templatedir, const Options& options, int stdin_fd,
                           ParsedRun* run) {
  // With options.index an empty osName is accepted, but command and vendor stay required.
  if (command.empty() || vendor.empty() || (osName.empty() && !options.index)) {
    return platform::Status::Error("command vendor and os are required");
  }
  platform::Result<InputText> input = ReadInputText(inputfile, stdin_fd);
  if (!input.ok()) return input.status();
  // Moved into the run before text() is called, so the view given to the engine refers to the
  // run's own copy.
  run->input = std::move(*input);

  std::vector<TemplateChoice> chosen;
  if (options.index) {
    platform::Result<std::vector<TemplateChoice>> through_index =
        chooseThroughIndex(command, osName, vendor, templatedir);
    if (!through_index.ok()) return through_index.status();
    chosen = std::move(*through_index);
  } else {
    // The empty prefix lets the engine's message through unchanged.
    chosen.push_back({templateFilename(templatedir, vendor, osName, command), ""});
  }

  std::vector<TemplateRecords> parts;
  for (const TemplateChoice& choice : chosen) {
    run->templates.push_back(std::make_unique<ParsedTemplate>(options));
    ParsedTemplate& parsed = *run->templates.back();
    // The first template that fails ends the run; the ones after it are not opened.
    RETURN_IF_ERROR(parseWith(choice, run->input.text(), options, &parsed));
    parts.push_back({&parsed.parser.records(), keyValues(parsed.fsm)});
  }
  run->view = MergeRecords(parts);
  return platform::Status();
}

}  // namespace

RunOutcome parseTextFSM(const std::string& inputfile, const std::string& command,
                        const std::string& osName, const std::string& vendor,
                        const std::string& templatedir, const Options& options, int stdin_fd) {
  RunOutcome outcome;
  auto parsed = std::make_unique<ParsedRun>();
  if (platform::Status status = runStages(inputfile, command, osName, vendor, templatedir, options,
                                          stdin_fd, parsed.get());
      !status.ok()) {
    // outcome.parsed stays null here, and WriteRunLine relies on that to tell a failure from a
    // success.
    outcome.result = FailedResult(status.message());
    return outcome;
  }
  outcome.result.Success = 1;
  outcome.parsed = std::move(parsed);
  return outcome;
}

bool WriteRunLine(const RunOutcome& outcome, const std::function<bool(std::string_view)>& write) {
  if (outcome.parsed == nullptr) return write(ResultLine(outcome.result));
  // The opening text shares a buffer with the records, so a short result goes out in one call:
  // with no records that is {"success":1,"error":"","output":[]} and a newline.
  std::string piece = "{\"success\":1,\"error\":\"\",\"output\":";
  // The buffer is cleared after write returns, so write must be done with the piece by then.
  // Without the clearing the next flush would send the same bytes again.
  const bool written = WriteRecordsJson(outcome.parsed->view, &piece, [&](std::string* out) {
    const bool ok = write(*out);
    out->clear();
    return ok;
  });
  if (!written) return false;
  piece += "}\n";
  return write(piece);
}

}  // namespace quadrel
