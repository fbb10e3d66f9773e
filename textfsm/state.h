// TextFSMState: one state of a compiled template, its name and its rule
// lines in template order (possibly none).
//
// The loader (textfsm.h) fills it while it reads the state's section; the
// parse engine's matcher (matcher.h) compiles its rules. It knows neither.
//
// Thread safety: a plain value.
#ifndef TEXTFSM_STATE_H_
#define TEXTFSM_STATE_H_

#include <string>
#include <vector>

#include "textfsm/rule.h"

namespace textfsm {

struct TextFSMState {
  std::string name;
  std::vector<TextFSMRule> rules;
};

}  // namespace textfsm

#endif  // TEXTFSM_STATE_H_
