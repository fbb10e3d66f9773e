// A backtracking regular expression over PCRE2, for the few expressions that
// need what RE2 leaves out (lookahead, lookbehind, backreferences, large
// repeat counts).
//
// Expressions are compiled in UTF mode (invalid UTF-8 in a subject never
// matches anything, and is never an error), with duplicate group names
// allowed, and just in time to machine code where the platform has it
// (unless Options::jit is false).
// With Options::ucp, \d, \s, \w and the POSIX classes take their Unicode
// meaning. Every match is bounded by a match limit and a depth limit (and
// the JIT's stack), so that no expression can run away on a line: reaching
// one is Outcome::kLimit, not a hang. MatchBudget bounds the work of many
// matches together, for a whole input.
//
// Matching needs buffers and a stack for the JIT beside the compiled
// expression. A caller that matches often keeps them in a MatchScratch of its
// own, which serves any Regex; without one, Match() uses the Regex's own,
// one call at a time.
//
// Thread safety: Compile() is safe; a compiled Regex is only read, and
// Match() may run on several threads at once, each with its own
// MatchScratch (those without one take turns). A MatchScratch serves one
// thread at a time.
#ifndef PLATFORM_PCRE2_PCRE2_H_
#define PLATFORM_PCRE2_PCRE2_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status/status.h"

namespace platform::pcre2 {

struct Options {
  bool ucp = false;
  uint32_t match_limit = 5'000'000;
  uint32_t depth_limit = 100'000;
  // false: matched by PCRE2's interpreter, for an expression compiled to
  // be checked rather than matched often (the JIT's compile costs more).
  bool jit = true;
};

class MatchScratch {
 public:
  MatchScratch();
  ~MatchScratch();
  MatchScratch(const MatchScratch&) = delete;
  MatchScratch& operator=(const MatchScratch&) = delete;

 private:
  friend class Regex;
  struct Handles;
  std::unique_ptr<Handles> handles_;  // made on first use
};

class Regex {
 public:
  // kBudgetSpent: only from MatchBudget::Match.
  enum class Outcome { kMatch, kNoMatch, kLimit, kBudgetSpent };

  // The error reads "error parsing regexp: DESCRIPTION: `REST`", REST being
  // the pattern from where PCRE2 found the fault.
  static Result<std::unique_ptr<Regex>> Compile(std::string_view pattern,
                                                const Options& options = {});
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  int NumberOfCapturingGroups() const { return groups_; }
  // (group index, name) of every named group, in index order.
  const std::vector<std::pair<int, std::string>>& CapturingGroupNames() const { return names_; }

  // Searches text for the first match (at its start only with anchor_start)
  // and fills groups[0..n): group 0 is the whole match; a group that took no
  // part has a null data(). A match_limit other than 0 bounds this match
  // instead of Options::match_limit (but never above it).
  Outcome Match(std::string_view text, bool anchor_start, std::string_view* groups, int n,
                uint32_t match_limit = 0) const;
  // The same with the buffers of scratch.
  Outcome Match(std::string_view text, bool anchor_start, std::string_view* groups, int n,
                MatchScratch& scratch, uint32_t match_limit = 0) const;
  uint32_t match_limit() const { return options_.match_limit; }

 private:
  struct Handles;
  explicit Regex(std::unique_ptr<Handles> handles);

  std::unique_ptr<Handles> handles_;
  mutable std::mutex mutex_;  // for Match() without a MatchScratch
  Options options_;
  bool jit_ = false;
  int groups_ = 0;
  std::vector<std::pair<int, std::string>> names_;
};

// The backtracking work of a whole input, bounded by a number of full match
// limits. Every match runs first within a trial limit: a thousandth of its
// regex's match limit, plus kTrialStepsPerByte for each byte of the text, so
// that work in proportion to the line is never charged (ordinary expressions
// on ordinary lines stay far below it). A match that reaches the trial limit
// is run again within the full limit, and charged one full limit. Once
// `full_matches` have been charged, Match answers kBudgetSpent instead of
// running one more. So once the budget is spent a line costs at most its
// trial limit, and the whole input at most `full_matches` full limits beyond
// its trials, however it is made.
//
// Thread safety: none; one per parse.
class MatchBudget {
 public:
  static constexpr uint32_t kTrialDivisor = 1000;
  static constexpr uint32_t kTrialStepsPerByte = 64;
  static constexpr int kFullMatches = 16;

  explicit MatchBudget(int full_matches = kFullMatches) : left_(full_matches) {}

  // Regex::Match within the budget, with the buffers of scratch when given.
  Regex::Outcome Match(const Regex& re, std::string_view text, bool anchor_start,
                       std::string_view* groups, int n, MatchScratch* scratch = nullptr);
  // How many matches needed more than the trial limit.
  int full_matches() const { return charged_; }

 private:
  int left_;
  int charged_ = 0;
};

}  // namespace platform::pcre2

#endif  // PLATFORM_PCRE2_PCRE2_H_
