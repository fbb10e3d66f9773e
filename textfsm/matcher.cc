// Which rules of a state can match a line is decided by one RE2::Set over all
// of the state's expressions: one DFA pass over the line instead of one per
// rule. Only the candidates are then matched for submatches, in rule order,
// each with just the groups its Value assignments read. The Set's answer is
// exact (the same expressions, the same options), so skipping the other
// rules cannot change the result.
#include "textfsm/matcher.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <map>

#include "platform/pcre2/pcre2.h"
#include "textfsm/expression.h"
#include "textfsm/regex.h"
#include "textfsm/rule.h"
#include "textfsm/state.h"
#include "textfsm/value.h"

namespace textfsm {

struct StateMatcher::SetHolder {
  explicit SetHolder(const re2::RE2::Options& options) : set(options, re2::RE2::UNANCHORED) {}
  re2::RE2::Set set;
};

StateMatcher::StateMatcher() = default;
StateMatcher::~StateMatcher() = default;

platform::Status StateMatcher::Compile(const TextFSMState& state,
                                       const std::vector<const TextFSMValue*>& values,
                                       bool use_set) {
  rules_.clear();
  set_.reset();
  unicode_set_.reset();
  any_unicode_ = false;
  set_rules_.clear();
  backtracking_rules_.clear();
  for (const TextFSMRule& rule : state.rules) {
    CompiledRule compiled;
    compiled.rule = &rule;
    // When a name is used by several groups, the last of them counts.
    std::map<std::string, int> last_group;
    if (rule.backtracking != nullptr) {
      compiled.backtracking = rule.backtracking;
      for (const auto& [index, name] : compiled.backtracking->CapturingGroupNames()) {
        last_group[name] = index;  // in index order
      }
    } else {
      // Every rule of a state was compiled when it was read (TextFSMRule::Parse
      // fails on an expression that does not compile).
      compiled.re = rule.compiled;
      compiled.unicode = rule.unicode;
      for (const auto& [index, name] : compiled.re->CapturingGroupNames()) last_group[name] = index;
    }
    const auto group_of = [&](const std::string& name) {
      const auto it = last_group.find(name);
      return it == last_group.end() ? -1 : it->second;
    };
    for (const auto& [name, index] : last_group) {
      const auto value = std::lower_bound(
          values.begin(), values.end(), name,
          [](const TextFSMValue* v, const std::string& n) { return v->Name < n; });
      if (value == values.end() || (*value)->Name != name) continue;
      ValueBinding binding;
      binding.value = *value;
      binding.index = static_cast<size_t>(value - values.begin());
      if ((*value)->is_map()) {
        for (const std::string& inner : (*value)->group_names()) {
          binding.groups.push_back(group_of(inner));
        }
      } else {
        binding.groups.push_back(index);
      }
      for (int group : binding.groups) {
        compiled.groups_needed = std::max(compiled.groups_needed, group + 1);
      }
      compiled.bindings.push_back(std::move(binding));
    }
    rules_.push_back(std::move(compiled));
  }
  for (size_t i = 0; i < rules_.size(); ++i) {
    (rules_[i].re != nullptr ? set_rules_ : backtracking_rules_).push_back(static_cast<int>(i));
  }
  if (!use_set || rules_.size() < 2 || set_rules_.empty()) return platform::OkStatus();
  set_ = buildSet(false);
  any_unicode_ = std::any_of(rules_.begin(), rules_.end(),
                             [](const CompiledRule& r) { return r.unicode != nullptr; });
  return platform::OkStatus();
}

std::unique_ptr<StateMatcher::SetHolder> StateMatcher::buildSet(bool unicode) const {
  auto holder = std::make_unique<SetHolder>(QuietOptions());
  // The Set is one expression of all the rules' (each with a node or two of
  // its own), so it must fit RE2 as a whole; else every rule is tried.
  size_t nodes = 0;
  for (int rule : set_rules_) {
    const CompiledRule& r = rules_[rule];
    const re2::RE2& re = unicode && r.unicode != nullptr ? *r.unicode->re2_unicode() : *r.re;
    nodes += Re2NodeBound(re.pattern()) + 4;
    if (nodes > kMaxRe2Nodes || holder->set.Add(re.pattern(), nullptr) < 0) return nullptr;
  }
  return holder->set.Compile() ? std::move(holder) : nullptr;
}

bool StateMatcher::Candidates(std::string_view line, bool ascii,
                              std::vector<int>* candidates) const {
  candidates->clear();
  const SetHolder* holder = set_.get();
  if (!ascii && any_unicode_ && holder != nullptr) {
    std::call_once(unicode_once_, [this] { unicode_set_ = buildSet(true); });
    holder = unicode_set_.get();  // none: every rule is tried
  }
  if (holder != nullptr) {
    re2::RE2::Set::ErrorInfo error;
    const bool any =
        holder->set.Match(re2::StringPiece(line.data(), line.size()), candidates, &error);
    if (any || error.kind == re2::RE2::Set::kNoError) {  // none: no rule on RE2 matches
      if (!backtracking_rules_.empty()) {
        for (int& candidate : *candidates) candidate = set_rules_[candidate];
        candidates->insert(candidates->end(), backtracking_rules_.begin(),
                           backtracking_rules_.end());
      }
      std::sort(candidates->begin(), candidates->end());
      return true;
    }
    candidates->clear();
  }
  for (size_t i = 0; i < rules_.size(); ++i) candidates->push_back(static_cast<int>(i));
  return false;
}

}  // namespace textfsm
