// The template dialect of the compatibility mode (Options::compat): how the
// template collection's own engine reads expressions and rule lines, where
// it differs from the default rules.
//
// - RewriteExpression: "{,n}" means "{0,n}", and \s, \d and \w (with \S,
//   \D, \W) are Unicode-aware: white space such as U+00A0, any decimal
//   digit, letters and digits of any script and "_". PCRE2 gives them that
//   meaning itself (its UCP option); for RE2 they are spelt out as Unicode
//   classes (and, for lines of ASCII alone, as the ASCII classes). Inside a bracket expression \S and \W have no such spelling in
//   RE2, so an expression holding them there is left to PCRE2.
// - References in rule lines: ReferenceRules::kCompat of pytemplate.h.
// - ParenthesesBalanceOutsideBrackets: the Value check counts only the
//   parentheses that are neither escaped nor in a bracket expression.
//
// Thread safety: pure functions.
#ifndef TEXTFSM_COMPAT_H_
#define TEXTFSM_COMPAT_H_

#include <string>
#include <string_view>

namespace textfsm {

struct RewrittenExpression {
  std::string re2;          // for RE2: the classes spelt out
  // For RE2 on lines of ASCII alone, where \d and \w already mean the same
  // and \s only lacks the vertical tab: far smaller, so faster to run.
  std::string re2_ascii;
  std::string pcre2;        // for PCRE2 with UCP: only "{,n}" changed
  bool re2_cannot = false;  // RE2 cannot express it: use PCRE2
};

RewrittenExpression RewriteExpression(std::string_view pattern);

bool ParenthesesBalanceOutsideBrackets(std::string_view regex);

}  // namespace textfsm

#endif  // TEXTFSM_COMPAT_H_
