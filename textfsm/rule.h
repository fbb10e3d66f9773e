// TextFSMRule: one rule line of a state, "  ^match [-> action]".
//
// Parse() splits the line into its match part and its action part, expands
// the Value references of the match part into the Values' named groups,
// checks that the result compiles, and reads the line operator, the record
// operator and the next state from the action part.
//
// Thread safety: plain value once parsed.
#ifndef TEXTFSM_RULE_H_
#define TEXTFSM_RULE_H_

#include <map>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace textfsm {

class TextFSMRule {
 public:
  // vars_map maps each Value name to its Template; without it (nullptr) the
  // match part is not expanded and Regex stays empty.
  platform::Status Parse(std::string_view line, int lineNum,
                         const std::map<std::string, std::string>* vars_map);

  std::string Regex;
  std::string Match;
  std::string LineOp;
  std::string RecordOp;
  std::string NewState;
  int LineNum = 0;
};

}  // namespace textfsm

#endif  // TEXTFSM_RULE_H_
