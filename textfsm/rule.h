// TextFSMRule: one rule line of a state, "  ^match [-> action]".
//
// Parse() splits the line into its match part and its action part, expands
// the Value references of the match part into the Values' named groups,
// checks that the result compiles (and keeps it compiled for the parse
// engine), checks the match part as written, and reads the line operator,
// the record operator and the next state from the action part.
//
// Thread safety: plain value once parsed; the compiled expression is shared
// by copies and only read.
#ifndef TEXTFSM_RULE_H_
#define TEXTFSM_RULE_H_

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"
#include "textfsm/options.h"

namespace re2 {
class RE2;
}

namespace platform::pcre2 {
class Regex;
}

namespace textfsm {

class Expression;
class ReferenceExpander;

// The longest expression that a rule may expand to.
inline constexpr size_t kMaxExpandedBytes = 1 << 20;

// The operators of a rule's action; no state may be named like one.
inline const std::vector<std::string> LINE_OPERATORS = {"Continue", "Next", "Error"};
inline const std::vector<std::string> RECORD_OPERATORS = {"Clear", "Clearall", "Record",
                                                          "NoRecord"};

class TextFSMRule {
 public:
  // vars_map maps each Value name to its Template; without it (nullptr) the
  // match part is not expanded and Regex stays empty.
  platform::Status Parse(std::string_view line, int line_num,
                         const std::map<std::string, std::string>* vars_map);
  // The same with the expansion of a whole template, set up once for all
  // its rules.
  platform::Status Parse(std::string_view line, int line_num, const ReferenceExpander& expander,
                         const Options& options = {});

  std::string Regex;
  std::string Match;
  std::string LineOp;
  std::string RecordOp;
  std::string NewState;
  int LineNum = 0;
  // Regex compiled, once Parse() has succeeded: on RE2, or, under
  // Options::compat when RE2 cannot take it, on PCRE2 (backtracking).
  std::shared_ptr<const re2::RE2> compiled;
  std::shared_ptr<const platform::pcre2::Regex> backtracking;
  // Under compat, on RE2: compiled serves lines of ASCII alone, and, when
  // this is set, its re2_unicode() every other line.
  std::shared_ptr<const Expression> unicode;

 private:
  platform::Status parseWith(std::string_view line, int line_num,
                             const ReferenceExpander* expander, const Options& options);
  platform::Status compileCompat();
};

}  // namespace textfsm

#endif  // TEXTFSM_RULE_H_
