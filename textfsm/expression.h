// Expression: a compiled regular expression on RE2 or, for the constructs
// RE2 leaves out, on PCRE2.
//
// RE2 is tried first and kept whenever it accepts the pattern. Only when the
// caller allows backtracking, and RE2 rejects the pattern for lookahead,
// lookbehind, a backreference or a repeat count over 1000, is it compiled
// with PCRE2 instead (whose matching is bounded, see platform/pcre2). When
// both fail, error() is RE2's description unless PCRE2 was tried, then
// PCRE2's.
//
// Thread safety: Compile() is safe; a compiled Expression is only read (its
// Unicode program is made once, under a once_flag), and Matches() may run on
// several threads at once; on PCRE2 those calls take turns (platform/pcre2).
#ifndef TEXTFSM_EXPRESSION_H_
#define TEXTFSM_EXPRESSION_H_

#include <re2/re2.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/pcre2/pcre2.h"
#include "textfsm/regex.h"

namespace textfsm {

// Whether RE2 rejected re for one of the constructs PCRE2 can stand in for.
bool NeedsBacktracking(const re2::RE2& re);

class Expression {
 public:
  struct Options {
    re2::RE2::Options re2 = QuietOptions();
    bool allow_backtracking = false;
    bool force_backtracking = false;  // PCRE2 whatever RE2 says
    bool unicode_classes = false;  // for PCRE2; RE2 patterns are rewritten by the caller
    bool jit = true;               // for PCRE2, see platform::pcre2::Options
  };

  // backtracking_pattern is what PCRE2 compiles when it is needed (the same
  // pattern, unless the caller rewrote it for RE2 alone); empty: pattern.
  static std::unique_ptr<Expression> Compile(std::string_view pattern, const Options& options,
                                             std::string_view backtracking_pattern = {});

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

  // Exactly one of the two is set once ok().
  const re2::RE2* re2() const { return re2_.get(); }
  // For lines that are not ASCII alone, when re2() is the program with
  // ASCII classes (see CompileTemplate): compiled on first use; re2() when
  // there is none.
  const re2::RE2* re2_unicode() const;
  bool has_unicode_program() const { return !unicode_pattern_.empty(); }
  const platform::pcre2::Regex* pcre2() const { return pcre2_.get(); }

  // Whether the pattern matches text from its start (anchor_start) or
  // anywhere; false as well when PCRE2 hit its limits (*limit then true).
  bool Matches(std::string_view text, bool anchor_start, bool* limit = nullptr) const;

  // A template's expression (a Value's regex, a rule's match): as it is by
  // default; with compat rewritten (compat.h) and, where RE2 cannot take
  // it, on PCRE2 with Unicode classes. error() then describes the pattern
  // as written. On RE2 the Unicode classes make a program many times the
  // size, slow to compile and to run, so re2() has the ASCII classes (the
  // same meaning on lines that hold ASCII characters alone) and the Unicode
  // program is compiled only for the first line that needs it.
  static std::unique_ptr<Expression> CompileTemplate(std::string_view pattern, bool compat);

 private:
  std::unique_ptr<re2::RE2> re2_;
  std::string unicode_pattern_;
  mutable std::once_flag unicode_once_;
  mutable std::unique_ptr<re2::RE2> re2_unicode_;
  std::unique_ptr<platform::pcre2::Regex> pcre2_;
  std::string error_;
  bool tried_backtracking_ = false;
};

}  // namespace textfsm

#endif  // TEXTFSM_EXPRESSION_H_
