// A backtracking regular expression over PCRE2, for the few expressions that
// need what RE2 leaves out (lookahead, lookbehind, backreferences, large
// repeat counts).
//
// Expressions are compiled in UTF mode (invalid UTF-8 in a subject never
// matches anything, and is never an error), with duplicate group names
// allowed, and just in time to machine code where the platform has it.
// With Options::ucp, \d, \s, \w and the POSIX classes take their Unicode
// meaning. Every match is bounded by a match limit and a depth limit (and
// the JIT's stack), so that no expression can run away on a line: reaching
// one is Outcome::kLimit, not a hang.
//
// Thread safety: Compile() is safe; a Regex keeps its match buffers, so
// Match() runs on one thread at a time per Regex.
#ifndef PLATFORM_PCRE2_PCRE2_H_
#define PLATFORM_PCRE2_PCRE2_H_

#include <cstdint>
#include <memory>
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
};

class Regex {
 public:
  enum class Outcome { kMatch, kNoMatch, kLimit };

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
  // part has a null data().
  Outcome Match(std::string_view text, bool anchor_start, std::string_view* groups, int n) const;

 private:
  struct Handles;
  explicit Regex(std::unique_ptr<Handles> handles);

  std::unique_ptr<Handles> handles_;
  int groups_ = 0;
  std::vector<std::pair<int, std::string>> names_;
};

}  // namespace platform::pcre2

#endif  // PLATFORM_PCRE2_PCRE2_H_
