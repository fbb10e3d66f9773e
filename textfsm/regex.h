// The options every expression of the engine is compiled with: RE2 syntax,
// leftmost-first matching, UTF-8, and no error output of RE2's own.
//
// RE2 has one kind of output its options do not turn off: it walks the tree
// it parses an expression into with a budget of a million nodes per walk,
// and a walk that runs past it writes a line to standard error (and then
// fails the expression as too large). Every expression is therefore measured
// first (Re2NodeBound, which a parse never exceeds: a node per byte at most,
// two for "(", "|" and a run of plain characters), and one over kMaxRe2Nodes
// is not handed to RE2 at all: it fails as RE2 fails a too large expression.
//
// Thread safety: pure functions.
#ifndef TEXTFSM_REGEX_H_
#define TEXTFSM_REGEX_H_

#include <re2/re2.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace textfsm {

inline re2::RE2::Options QuietOptions() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return options;
}

// Far enough under RE2's million that the bound's slack never matters.
inline constexpr size_t kMaxRe2Nodes = 900'000;

// At least the number of nodes RE2's parse of pattern has.
size_t Re2NodeBound(std::string_view pattern);
inline bool FitsRe2(std::string_view pattern) { return Re2NodeBound(pattern) <= kMaxRe2Nodes; }

// An RE2 that failed as too large (error_code() ErrorPatternTooLarge), made
// without parsing anything.
std::unique_ptr<re2::RE2> TooLargeRe2();

// pattern compiled with QuietOptions(); TooLargeRe2() when it does not fit.
std::unique_ptr<re2::RE2> CompileQuiet(std::string_view pattern);

// Whether pattern parses under QuietOptions(): a parse alone, without
// compiling it (false as well when it does not fit).
bool ParsesQuietly(std::string_view pattern);

}  // namespace textfsm

#endif  // TEXTFSM_REGEX_H_
