// TextFSM: a compiled TextFSM template.
//
// ParseString() compiles the text of a template: the Value section (one
// TextFSMValue per "Value " line), then the state sections (a state name and
// its rule lines), then checks the states and their transitions. After a
// successful compile the template is only read: the parse engine
// (ParserOutput, parsetext.h) runs it over a device's output and keeps what
// each Value accumulates in a parse of its own (ValueState, value.h), so one
// compiled template serves any number of parses, one after another or at
// once.
//
// A comment line is one whose first character other than ASCII white space
// is "#"; a state header is one or more word characters (ASCII letters,
// digits, "_") and nothing else. Both are told by hand, as are the rules'
// actions (rule.h), so compiling a template compiles only its own
// expressions: each Value's, each rule's expanded one (shared with the parse
// engine), and the per-state sets.
//
// Every rule's expression is compiled once here, together with one RE2::Set
// per state that tells in one pass which rules can match a line. The compiled
// rules refer to the entries of Values and States, so those maps are read,
// not reshaped, between a compile and the parses that use it.
//
// Thread safety: compiling changes the TextFSM and runs on one thread, with
// no parse using it. Once ParseString() has succeeded, the compiled template
// is read-only: parses on several threads, each with its own ParserOutput,
// may use it at once.
#ifndef TEXTFSM_TEXTFSM_H_
#define TEXTFSM_TEXTFSM_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linereader/linereader.h"
#include "platform/status/status.h"
#include "textfsm/options.h"
#include "textfsm/rule.h"
#include "textfsm/state.h"
#include "textfsm/value.h"

namespace textfsm {

class StateMatcher;
class ReferenceExpander;

// Compiled expressions take tens of bytes per byte of pattern, so the
// expressions of one template (each Value's and each rule's expanded one,
// each counted at least kMinCompiledBytes) may add up to kMaxCompiledBytes.
inline constexpr size_t kMaxCompiledBytes = 8 << 20;
inline constexpr size_t kMinCompiledBytes = 64;

class TextFSM {
 public:
  explicit TextFSM(const Options& options = {});
  ~TextFSM();
  TextFSM(const TextFSM&) = delete;
  TextFSM& operator=(const TextFSM&) = delete;

  // Compiles the template text input.
  platform::Status ParseString(std::string_view input);
  // Compiles from a line reader.
  platform::Status ParseScanner(platform::LineReader& scanner);

  const Options& options() const { return options_; }

  // The compiled rules of a state, or nullptr for a state that is not there.
  const StateMatcher* Matcher(const std::string& state) const;
  // The Values in name order (that of Values), for the parse engine, which
  // keeps each one's accumulators at its place in this list.
  const std::vector<const TextFSMValue*>& value_list() const { return value_list_; }
  // Tells this compile from every other, of any template: a parse that goes
  // on with the compile it last ran keeps its accumulators.
  uint64_t compile_id() const { return compile_id_; }

  // For tests: compile without the per-state RE2::Set, so that every rule is
  // tried on every line. Takes effect at the next compile.
  void set_use_rule_sets(bool use) { use_rule_sets_ = use; }

  // The longest state name accepted, in bytes.
  static constexpr int MAX_STATE_NAME_LEN = 48;
  std::map<std::string, TextFSMValue> Values;
  std::map<std::string, TextFSMState> States;
  int line_num = 0;

 private:
  platform::Status parseFSMVariables(platform::LineReader& scanner);
  platform::Status parseFSMStates(platform::LineReader& scanner, const ReferenceExpander& expander,
                                 bool* done);
  // Reads the rule lines of state; *done is set when the text ended.
  platform::Status parseFSMRules(platform::LineReader& scanner, const ReferenceExpander& expander,
                                TextFSMState& state, bool* done);
  platform::Status validateFSM();
  // Counts an expression of line_num against kMaxCompiledBytes.
  platform::Status chargeCompiled(size_t pattern_bytes);
  platform::Status compileStates();

  std::map<std::string, std::unique_ptr<StateMatcher>> matchers_;
  std::vector<const TextFSMValue*> value_list_;
  uint64_t compile_id_ = 0;
  bool use_rule_sets_ = true;
  size_t compiled_bytes_ = 0;
  Options options_;
};

}  // namespace textfsm

#endif  // TEXTFSM_TEXTFSM_H_
