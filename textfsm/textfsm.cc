// The loader reads the template once, line by line: the Value section up to
// its blank line, then state sections (a header line and indented rule
// lines, ended by a blank line), then validates the transitions. One line
// counter serves all three, so every message names the line it is about.
// After validation every state's rules are compiled for the parse engine.
#include "textfsm/textfsm.h"

#include <algorithm>
#include <atomic>

#include "textfsm/matcher.h"
#include "textfsm/pytemplate.h"
#include "textfsm/regex.h"
#include "textfsm/utils.h"

namespace textfsm {
namespace {

// Whether the first character of line other than white space is "#".
bool isComment(std::string_view line) {
  // An empty line, or one of white space alone, runs i up to line.size(); the scan also stops
  // there instead of reading past the end.
  size_t i = 0;
  while (i < line.size() && IsRegexSpace(line[i])) ++i;
  // The bound is tested before line[i] is read, so a blank line is no comment. For "  # x" the
  // scan stops at i = 2 and the result is true.
  return i < line.size() && line[i] == '#';
}

// Atomic because separate TextFSM objects may compile on different threads at once. The first
// compile takes 1, which leaves 0, the initial compile_id_, for a template not yet compiled.
std::atomic<uint64_t> last_compile_id{0};

}  // namespace

TextFSM::TextFSM(const Options& options) : options_(options) {}
// Defined here, where matcher.h has made StateMatcher a complete type: the header only declares
// it, and destroying the unique_ptrs of matchers_ needs its definition.
TextFSM::~TextFSM() = default;

platform::Status TextFSM::ParseString(std::string_view input) {
  platform::LineReader scanner(input);
  return ParseScanner(scanner);
}

platform::Status TextFSM::ParseScanner(platform::LineReader& scanner) {
  line_num = 0;
  compiled_bytes_ = 0;
  // Both hold pointers tied to the previous compile's Values and States, so they are emptied
  // before those maps are.
  matchers_.clear();
  value_list_.clear();
  // The new id is taken before anything is read, so even a compile that fails no longer carries
  // the id of the one before it.
  compile_id_ = ++last_compile_id;
  RETURN_IF_ERROR(parseFSMVariables(scanner));
  States.clear();
  // The Values are all read by now, so one expansion serves every rule.
  std::map<std::string, std::string> vars_map;
  for (const auto& [value_name, value] : Values) vars_map.emplace(value_name, value.Template);
  const ReferenceExpander expander(
      vars_map, options_.compat ? ReferenceRules::kCompat : ReferenceRules::kTemplate);
  // Each pass reads one state section. The pass that meets the end of the text sets done, whether
  // it was looking for a header or reading rules.
  for (bool done = false; !done;) {
    RETURN_IF_ERROR(parseFSMStates(scanner, expander, &done));
  }
  // Validation has to come before compiling: it erases an empty "End" state, which therefore gets
  // no matcher.
  RETURN_IF_ERROR(validateFSM());
  return compileStates();
}

platform::Status TextFSM::parseFSMVariables(platform::LineReader& scanner) {
  Values.clear();
  line_num = 0;
  for (;;) {
    // Counted before the read, so line_num is the line being read and, at the end of the text, one
    // past the last. An empty text thus ends with line_num == 1, while a lone Value line with no
    // blank line after it ends with 2.
    ++line_num;
    std::string_view raw;
    if (!scanner.Next(&raw)) {
      if (!scanner.status().ok()) return ScannerError(line_num, scanner.status());
      if (line_num == 1) return platform::Status::Error("Null template.");
      return platform::Status::Error("No State definition found");
    }
    const std::string_view line = TrimRightSpace(raw);
    // The first blank line closes the section even when no Value has been read, so a template that
    // opens with a blank line goes straight on to its states.
    if (line.empty()) return platform::OkStatus();
    if (isComment(line)) continue;
    if (!line.starts_with("Value ")) {
      if (!Values.empty()) {
        return platform::Status::Error("Expected blank line after last Value entry. Line: " +
                                       std::to_string(line_num) + ".");
      }
      return platform::Status::Error("No Value definitions found.");
    }
    TextFSMValue value;
    RETURN_IF_ERROR(value.Parse(line, line_num, options_));
    // Charged as soon as it is parsed, so an oversized template stops at the line that crosses the
    // limit.
    RETURN_IF_ERROR(chargeCompiled(value.Regex.size()));
    // The name is copied out first because value is moved from in the same call. Should a name
    // come up twice, the later Value replaces the earlier one, and both stay charged.
    std::string name = value.Name;
    Values.insert_or_assign(std::move(name), std::move(value));
  }
}

platform::Status TextFSM::parseFSMStates(platform::LineReader& scanner,
                                         const ReferenceExpander& expander, bool* done) {
  *done = false;
  std::string_view line;
  for (;;) {
    ++line_num;
    std::string_view raw;
    if (!scanner.Next(&raw)) {
      *done = true;
      if (!scanner.status().ok()) return ScannerError(line_num, scanner.status());
      if (States.empty()) return platform::Status::Error("No State definition found");
      return platform::OkStatus();
    }
    line = TrimRightSpace(raw);
    // Any number of blank and comment lines may stand before a header, so extra blank lines
    // between sections do no harm.
    if (!line.empty() && !isComment(line)) break;
  }
  // A copy, since the name is still needed after parseFSMRules has moved the reader on.
  const std::string name(line);
  if (!IsWord(name)) {
    return LineError(line_num, "Invalid state name '" + name + "'");
  }
  if (name.size() > static_cast<size_t>(MAX_STATE_NAME_LEN)) {
    return LineError(line_num, "state name too long. Should be < " +
                                   std::to_string(MAX_STATE_NAME_LEN) + " chars");
  }
  // Operators and state names both appear in a rule's action, after "->", so a state may not share
  // an operator's name.
  if (FindIndex(LINE_OPERATORS, name) >= 0 || FindIndex(RECORD_OPERATORS, name) >= 0) {
    return LineError(line_num, "state '" + name + "' can not be a keyword");
  }
  if (States.count(name) > 0) {
    return LineError(line_num, "Duplicate state name '" + name + "'");
  }
  TextFSMState state;
  state.name = name;
  // The state is stored only once its rules have all been read without error. A header followed
  // directly by a blank line gives a state with no rules, as "End" and "EOF" must be.
  RETURN_IF_ERROR(parseFSMRules(scanner, expander, state, done));
  States.emplace(name, std::move(state));
  return platform::OkStatus();
}

platform::Status TextFSM::parseFSMRules(platform::LineReader& scanner,
                                        const ReferenceExpander& expander, TextFSMState& state,
                                        bool* done) {
  *done = false;
  for (;;) {
    ++line_num;
    std::string_view raw;
    if (!scanner.Next(&raw)) {
      *done = true;
      if (!scanner.status().ok()) return ScannerError(line_num, scanner.status());
      return platform::OkStatus();
    }
    const std::string_view line = TrimRightSpace(raw);
    // A blank line ends the state but leaves *done false, so the caller looks for another header.
    // A comment line does not end the state.
    if (line.empty()) return platform::OkStatus();
    if (isComment(line)) continue;
    // One space, two spaces or one tab may stand before the "^"; three spaces, or no indent, is an
    // error.
    if (!line.starts_with(" ^") && !line.starts_with("  ^") && !line.starts_with("\t^")) {
      return LineError(line_num, "Missing white space or carat ('^') before rule.");
    }
    TextFSMRule rule;
    RETURN_IF_ERROR(rule.Parse(line, line_num, expander, options_));
    // The expanded expression is what counts, so a long Value is charged again in each rule that
    // refers to it.
    RETURN_IF_ERROR(chargeCompiled(rule.Regex.size()));
    state.rules.push_back(std::move(rule));
  }
}

platform::Status TextFSM::chargeCompiled(size_t pattern_bytes) {
  // Short patterns count as 64 bytes, so 131072 of them (8388608 / 64) just fill the limit and one
  // more is refused.
  compiled_bytes_ += std::max(pattern_bytes, kMinCompiledBytes);
  if (compiled_bytes_ <= kMaxCompiledBytes) return platform::OkStatus();
  return platform::Status::Error("Line " + std::to_string(line_num) +
                                 ": the template's expressions are too large: more than " +
                                 std::to_string(kMaxCompiledBytes) + " bytes in all");
}

platform::Status TextFSM::validateFSM() {
  if (States.count("Start") == 0) return platform::Status::Error("Missing state 'Start'.");
  // "End" may be declared if it is empty, and is then dropped. An empty "EOF" stays in States.
  if (const auto end = States.find("End"); end != States.end()) {
    if (!end->second.rules.empty()) return platform::Status::Error("Non-Empty 'End' state.");
    States.erase(end);
  }
  if (const auto eof = States.find("EOF"); eof != States.end() && !eof->second.rules.empty()) {
    return platform::Status::Error("Non-Empty 'EOF' state.");
  }
  for (const auto& [name, state] : States) {
    for (const TextFSMRule& rule : state.rules) {
      // These need no entry in States: "End" and "EOF" are built in, an empty NewState names no
      // state, and an Error rule is let through whatever its NewState holds.
      if (rule.LineOp == "Error" || rule.NewState.empty() || rule.NewState == "End" ||
          rule.NewState == "EOF") {
        continue;
      }
      if (States.count(rule.NewState) == 0) {
        return platform::Status::Error("State '" + rule.NewState +
                                       "' not found, referenced in state '" + name + "'");
      }
    }
  }
  return platform::OkStatus();
}

platform::Status TextFSM::compileStates() {
  // Filled before the first matcher is compiled, since each Compile call takes the list. The
  // pointers stay good because std::map does not move its entries.
  for (const auto& [name, value] : Values) value_list_.push_back(&value);
  for (const auto& [name, state] : States) {
    auto matcher = std::make_unique<StateMatcher>();
    RETURN_IF_ERROR(matcher->Compile(state, value_list_, use_rule_sets_));
    matchers_.emplace(name, std::move(matcher));
  }
  return platform::OkStatus();
}

// The matcher belongs to this TextFSM, and the pointer is good until the next compile or the
// object's destruction.
const StateMatcher* TextFSM::Matcher(const std::string& state) const {
  const auto it = matchers_.find(state);
  return it == matchers_.end() ? nullptr : it->second.get();
}

}  // namespace textfsm
