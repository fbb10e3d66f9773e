// The options every expression of the engine is compiled with: RE2 syntax,
// leftmost-first matching, UTF-8, and no error output of RE2's own.
//
// Thread safety: pure functions.
#ifndef TEXTFSM_REGEX_H_
#define TEXTFSM_REGEX_H_

#include <re2/re2.h>

#include <memory>
#include <string_view>

namespace textfsm {

inline re2::RE2::Options QuietOptions() {
  re2::RE2::Options options;
  options.set_log_errors(false);
  return options;
}

inline std::unique_ptr<re2::RE2> CompileQuiet(std::string_view pattern) {
  return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                    QuietOptions());
}

}  // namespace textfsm

#endif  // TEXTFSM_REGEX_H_
