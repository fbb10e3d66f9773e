// StateMatcher: the compiled rules of one state.
//
// Each rule's expression is compiled once. An RE2::Set over all of them
// tells, in one pass over a line, which rules can match; only those are run
// again for their submatches, and with no more groups than the captures that
// the rule hands to Values need. When the Set cannot be built, or fails on a
// line, every rule is tried in turn. A rule on PCRE2 (Options::compat) has
// no place in the Set and is always a candidate.
//
// A rule's captures are bound to the template's Values by their place among
// them, so that each parse hands them to its own accumulators.
//
// Thread safety: immutable after Compile(), apart from the Set for lines
// that are not ASCII alone, built once under a once_flag; Candidates() and
// the compiled rules may be used by several threads at once.
#ifndef TEXTFSM_MATCHER_H_
#define TEXTFSM_MATCHER_H_

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"

namespace re2 {
class RE2;
}  // namespace re2

namespace platform::pcre2 {
class Regex;
}  // namespace platform::pcre2

namespace textfsm {

class Expression;
class TextFSMRule;
struct TextFSMState;
class TextFSMValue;

// How one rule hands its captures to one Value.
struct ValueBinding {
  const TextFSMValue* value = nullptr;
  // The Value's place in the template's Values (name order): the index of
  // its accumulators in a parse and of its column in the records.
  size_t index = 0;
  // For a scalar Value, the group of its name; for a map Value, the group of
  // each inner name (-1 when the expression has none), in group_names() order.
  std::vector<int> groups;
};

struct CompiledRule {
  const TextFSMRule* rule = nullptr;
  // Exactly one is set: the expression on RE2, or on PCRE2.
  std::shared_ptr<const re2::RE2> re;
  std::shared_ptr<const platform::pcre2::Regex> backtracking;
  // Under compat: where lines that are not ASCII alone take another RE2
  // program, its expression (TextFSMRule::unicode).
  std::shared_ptr<const Expression> unicode;
  std::vector<ValueBinding> bindings;
  int groups_needed = 0;  // submatches to extract, group 0 included
};

class StateMatcher {
 public:
  StateMatcher();
  ~StateMatcher();
  StateMatcher(const StateMatcher&) = delete;
  StateMatcher& operator=(const StateMatcher&) = delete;

  // Compiles the rules of state, binding captures to the Values of values
  // (the template's, in name order); with use_set false no RE2::Set is built.
  platform::Status Compile(const TextFSMState& state,
                           const std::vector<const TextFSMValue*>& values, bool use_set = true);

  const std::vector<CompiledRule>& rules() const { return rules_; }

  // Fills *candidates with the indexes of the rules that can match line, in
  // rule order. Returns true when exactly those of them on RE2 match (rules
  // on PCRE2 are always listed, to be tried); false when the list holds
  // every rule because that could not be told.
  // ascii tells whether line holds ASCII characters alone.
  bool Candidates(std::string_view line, bool ascii, std::vector<int>* candidates) const;

 private:
  struct SetHolder;
  std::vector<CompiledRule> rules_;
  std::unique_ptr<SetHolder> set_;
  std::unique_ptr<SetHolder> buildSet(bool unicode) const;
  // The Set for lines that are not ASCII alone, when any rule has a Unicode
  // program: built for the first such line.
  bool any_unicode_ = false;
  mutable std::once_flag unicode_once_;
  mutable std::unique_ptr<SetHolder> unicode_set_;
  std::vector<int> set_rules_;           // the rule of each of the Set's patterns
  std::vector<int> backtracking_rules_;  // the rules on PCRE2
};

}  // namespace textfsm

#endif  // TEXTFSM_MATCHER_H_
