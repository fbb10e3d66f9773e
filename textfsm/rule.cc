// A rule line is "^match" or "^match -> action". The split falls at the last
// white-space character followed by "->". The action is one of three forms,
// tried in turn: a line operator with an optional record operator, a record
// operator alone, or nothing; each may be followed by white space and a next
// state (a word, or a double-quoted message after "Error"). White space and
// words are the ASCII ones here: tab, line feed, form feed, carriage return
// and space; letters, digits and "_".
#include "textfsm/rule.h"

#include <re2/re2.h>


#include "platform/pcre2/pcre2.h"
#include "textfsm/expression.h"
#include "textfsm/pytemplate.h"
#include "textfsm/regex.h"
#include "textfsm/utils.h"

namespace textfsm {
namespace {

size_t spaceRun(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && IsRegexSpace(s[n])) ++n;
  return n;
}

// Whether rest is empty or white space and a next state; sets *new_state.
bool readNewState(std::string_view rest, std::string* new_state) {
  new_state->clear();
  if (rest.empty()) return true;
  const size_t space = spaceRun(rest);
  if (space == 0) return false;
  const std::string_view state = rest.substr(space);
  const bool word = IsWord(state);
  const bool quoted = state.size() >= 2 && state.front() == '"' && state.back() == '"' &&
                      state.find('\n') == std::string_view::npos;
  if (!word && !quoted) return false;
  *new_state = std::string(state);
  return true;
}

// The operator of ops that starts text and is followed by what accept
// takes; empty when there is none.
template <typename Accept>
std::string_view readOperator(std::string_view text, const std::vector<std::string>& ops,
                              Accept accept) {
  for (std::string_view op : ops) {
    if (text.substr(0, op.size()) == op && accept(text.substr(op.size()))) return op;
  }
  return {};
}

bool parseAction(std::string_view action, TextFSMRule* rule) {
  rule->LineOp.clear();
  rule->RecordOp.clear();
  std::string state;
  const size_t space = spaceRun(action);
  if (space > 0) {
    const std::string_view ops = action.substr(space);
    std::string_view record_op;
    const std::string_view line_op = readOperator(ops, LINE_OPERATORS, [&](std::string_view rest) {
      if (readNewState(rest, &state)) return true;
      if (rest.empty() || rest.front() != '.') return false;
      record_op = readOperator(rest.substr(1), RECORD_OPERATORS,
                               [&](std::string_view after) { return readNewState(after, &state); });
      return !record_op.empty();
    });
    if (!line_op.empty()) {
      rule->LineOp = std::string(line_op);
      rule->RecordOp = std::string(record_op);
      rule->NewState = std::move(state);
      return true;
    }
    record_op = readOperator(ops, RECORD_OPERATORS,
                             [&](std::string_view rest) { return readNewState(rest, &state); });
    if (!record_op.empty()) {
      rule->RecordOp = std::string(record_op);
      rule->NewState = std::move(state);
      return true;
    }
  }
  if (!readNewState(action, &state)) return false;
  rule->NewState = std::move(state);
  return true;
}

// Whether pattern parses as an expression: a parse alone, without compiling
// it. A pattern that does not is compiled for the description of its error.
platform::Status checkParses(int line, const std::string& pattern) {
  if (ParsesQuietly(pattern)) return platform::OkStatus();
  const auto re = CompileQuiet(pattern);
  if (re->ok()) return platform::OkStatus();
  return InvalidRegex(line, pattern, RegexpErrorText(*re));
}

}  // namespace

platform::Status TextFSMRule::Parse(std::string_view line, int line_num,
                                    const std::map<std::string, std::string>* vars_map) {
  if (vars_map == nullptr) return parseWith(line, line_num, nullptr, Options());
  const ReferenceExpander expander(*vars_map);
  return parseWith(line, line_num, &expander, Options());
}

platform::Status TextFSMRule::Parse(std::string_view line, int line_num,
                                    const ReferenceExpander& expander, const Options& options) {
  return parseWith(line, line_num, &expander, options);
}

platform::Status TextFSMRule::parseWith(std::string_view line, int line_num,
                                        const ReferenceExpander* expander,
                                        const Options& options) {
  LineNum = line_num;
  compiled.reset();
  backtracking.reset();
  unicode.reset();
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

  if (expander != nullptr) {
    auto expanded = expander->Expand(Match, LineNum, kMaxExpandedBytes);
    if (!expanded.ok()) return expanded.status();
    Regex = std::move(*expanded);
  }
  std::shared_ptr<const re2::RE2> re;
  if (options.compat) {
    RETURN_IF_ERROR(compileCompat());
  } else {
    re = CompileQuiet(Regex);
    if (!re->ok()) return InvalidRegex(LineNum, Regex, RegexpErrorText(*re));
    if (Match != Regex) RETURN_IF_ERROR(checkParses(LineNum, Match));
  }

  if (!parseAction(action, this)) {
    return platform::Status::Error("Badly formatted rule '" + std::string(trimmed) +
                                   "'. Line: " + std::to_string(LineNum) + ".");
  }
  if (LineOp == "Continue" && !NewState.empty()) {
    return platform::Status::Error("Action '" + LineOp + "' with new state " + NewState +
                                   " specified. Line: " + std::to_string(LineNum) + ".");
  }
  if (LineOp != "Error" && !NewState.empty() && !IsWord(NewState)) {
    return platform::Status::Error("Alphanumeric characters only in state names. Line: " +
                                   std::to_string(LineNum) + ".");
  }
  if (!options.compat) compiled = std::move(re);
  return platform::OkStatus();
}

// Both the expansion and the match part as written must compile; the
// expansion is kept, on whichever engine took it.
platform::Status TextFSMRule::compileCompat() {
  std::shared_ptr<const Expression> expression = Expression::CompileTemplate(Regex, true);
  if (!expression->ok()) {
    return InvalidRegex(LineNum, Regex, expression->error());
  }
  if (Match != Regex) {
    const auto match = Expression::CompileTemplate(Match, true);
    if (!match->ok()) return InvalidRegex(LineNum, Match, match->error());
  }
  if (expression->re2() != nullptr) {
    compiled = std::shared_ptr<const re2::RE2>(expression, expression->re2());
    if (expression->has_unicode_program()) unicode = expression;
  } else {
    backtracking = std::shared_ptr<const platform::pcre2::Regex>(expression, expression->pcre2());
  }
  return platform::OkStatus();
}

}  // namespace textfsm
