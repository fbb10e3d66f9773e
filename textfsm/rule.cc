// A rule line is "^match" or "^match -> action". The split falls at the last
// white-space character followed by "->"; the action is read by three
// anchored patterns, tried in turn: a line operator with an optional record
// operator, a record operator alone, or nothing, each optionally followed by
// a next state (a word, or a double-quoted message after "Error").
#include "textfsm/rule.h"

#include <re2/re2.h>

#include "textfsm/pytemplate.h"
#include "textfsm/regex.h"
#include "textfsm/utils.h"

namespace textfsm {
namespace {

// The action patterns work on bytes: "." takes any byte but a line feed, and
// \s and \w are ASCII classes either way.
re2::RE2::Options ActionOptions() {
  re2::RE2::Options options = QuietOptions();
  options.set_encoding(re2::RE2::Options::EncodingLatin1);
  return options;
}

#define OPER_RE "(?P<ln_op>Continue|Next|Error)"
#define RECORD_RE "(?P<rec_op>Clear|Clearall|Record|NoRecord)"
#define OPER_RECORD_RE "(" OPER_RE "(\\." RECORD_RE ")?)"
#define NEWSTATE_RE "(?P<new_state>\\w+|\\\".*\\\")"

struct ActionPatterns {
  re2::RE2 action{"^\\s+" OPER_RECORD_RE "(\\s+" NEWSTATE_RE ")?$", ActionOptions()};
  re2::RE2 action2{"^\\s+" RECORD_RE "(\\s+" NEWSTATE_RE ")?$", ActionOptions()};
  re2::RE2 action3{"^(\\s+" NEWSTATE_RE ")?$", ActionOptions()};
  re2::RE2 word{"^\\w+$", ActionOptions()};
};

const ActionPatterns& Patterns() {
  static const ActionPatterns* patterns = new ActionPatterns();
  return *patterns;
}

bool IsRegexSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Matches re against the whole of text and reads its three named groups;
// a group the pattern lacks, or that took no part, gives the empty text.
bool MatchAction(const re2::RE2& re, std::string_view text, TextFSMRule* rule) {
  const int n = re.NumberOfCapturingGroups() + 1;
  std::vector<re2::StringPiece> groups(n);
  if (!re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), re2::RE2::UNANCHORED,
                groups.data(), n)) {
    return false;
  }
  const auto group = [&](const char* name) {
    const auto it = re.NamedCapturingGroups().find(name);
    if (it == re.NamedCapturingGroups().end()) return std::string();
    return std::string(groups[it->second].data(), groups[it->second].size());
  };
  rule->LineOp = group("ln_op");
  rule->RecordOp = group("rec_op");
  rule->NewState = group("new_state");
  return true;
}

std::string InvalidRegex(int line, const std::string& regex, const re2::RE2& re) {
  return "Line " + std::to_string(line) + ": Invalid regular expression '" + regex +
         "'. Error: '" + RegexpErrorText(re) + "'";
}

}  // namespace

platform::Status TextFSMRule::Parse(std::string_view line, int lineNum,
                                    const std::map<std::string, std::string>* vars_map) {
  LineNum = lineNum;
  const std::string_view trimmed = TrimSpace(line);
  if (trimmed.empty()) {
    return platform::Status::Error("Null data in FSMRule. Line: " + std::to_string(LineNum));
  }

  std::string_view action;
  Match = std::string(trimmed);
  for (size_t k = trimmed.size(); k-- > 0;) {
    if (IsRegexSpace(trimmed[k]) && trimmed.substr(k + 1, 2) == "->") {
      Match = std::string(trimmed.substr(0, k));
      action = trimmed.substr(k + 3);
      break;
    }
  }

  if (vars_map != nullptr) {
    auto expanded = ExecutePythonTemplate(Match, *vars_map);
    if (!expanded.ok()) return expanded.status();
    Regex = std::move(*expanded);
  }
  if (const auto re = CompileQuiet(Regex); !re->ok()) {
    return platform::Status::Error(InvalidRegex(LineNum, Regex, *re));
  }
  if (const auto re = CompileQuiet(Match); !re->ok()) {
    return platform::Status::Error(InvalidRegex(LineNum, Match, *re));
  }

  const ActionPatterns& patterns = Patterns();
  if (!MatchAction(patterns.action, action, this) && !MatchAction(patterns.action2, action, this) &&
      !MatchAction(patterns.action3, action, this)) {
    return platform::Status::Error("Badly formatted rule '" + std::string(trimmed) +
                                   "'. Line: " + std::to_string(LineNum) + ".");
  }
  if (LineOp == "Continue" && !NewState.empty()) {
    return platform::Status::Error("Action '" + LineOp + "' with new state " + NewState +
                                   " specified. Line: " + std::to_string(LineNum) + ".");
  }
  if (LineOp != "Error" && !NewState.empty() &&
      !re2::RE2::PartialMatch(NewState, Patterns().word)) {
    return platform::Status::Error("Alphanumeric characters only in state names. Line: " +
                                   std::to_string(LineNum) + ".");
  }
  return platform::OkStatus();
}

}  // namespace textfsm
