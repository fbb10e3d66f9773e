/*
 * Turns a pattern into a program on one of two engines, or into an error text. Compile tries RE2
 * first unless backtracking is forced, and NeedsBacktracking decides from RE2's error whether
 * PCRE2 gets a turn. CompileTemplate feeds it the rewritten forms of a template's pattern and may
 * note a second, Unicode form, which re2_unicode compiles when first asked. Matches runs on
 * whichever engine's pointer is set.
 */
#include "textfsm/expression.h"

#include "textfsm/compat.h"
#include "textfsm/utils.h"

namespace textfsm {

bool NeedsBacktracking(const re2::RE2& re) {
  const std::string& arg = re.error_arg();
  switch (re.error_code()) {
    case re2::RE2::ErrorRepeatSize: return true;
    case re2::RE2::ErrorBadPerlOp:
      return arg.rfind("(?=", 0) == 0 || arg.rfind("(?!", 0) == 0 || arg.rfind("(?<", 0) == 0;
    case re2::RE2::ErrorBadEscape:
      // A backslash with 1 to 9, k or g is a backreference: an arg of \2 gives true, while \0 or
      // \y is a plain mistake and gives false.
      return arg.size() >= 2 && arg[0] == '\\' &&
             ((arg[1] >= '1' && arg[1] <= '9') || arg[1] == 'k' || arg[1] == 'g');
    default: return false;
  }
}

std::unique_ptr<Expression> Expression::Compile(std::string_view pattern, const Options& options,
                                                std::string_view backtracking_pattern) {
  auto expression = std::make_unique<Expression>();
  if (!options.force_backtracking) {
    auto re = FitsRe2(pattern) ? std::make_unique<re2::RE2>(
                                     re2::StringPiece(pattern.data(), pattern.size()), options.re2)
                               : TooLargeRe2();
    if (re->ok()) {
      expression->re2_ = std::move(re);
      return expression;
    }
    if (!options.allow_backtracking || !NeedsBacktracking(*re)) {
      expression->error_ = RegexpErrorText(*re);
      return expression;
    }
  }
  // Tells CompileTemplate that error_ now comes from PCRE2 and must not be replaced with RE2's
  // text.
  expression->tried_backtracking_ = true;
  platform::pcre2::Options pcre2_options;
  pcre2_options.ucp = options.unicode_classes;
  pcre2_options.jit = options.jit;
  auto backtracking = platform::pcre2::Regex::Compile(
      backtracking_pattern.empty() ? pattern : backtracking_pattern, pcre2_options);
  if (!backtracking.ok()) {
    expression->error_ = backtracking.message();
    return expression;
  }
  expression->pcre2_ = std::move(*backtracking);
  return expression;
}

std::unique_ptr<Expression> Expression::CompileTemplate(std::string_view pattern, bool compat) {
  if (!compat) return Compile(pattern, Options());
  const RewrittenExpression rewritten = RewriteExpression(pattern);
  Options options;
  options.allow_backtracking = true;
  options.force_backtracking = rewritten.re2_cannot;
  options.unicode_classes = true;
  auto expression = Compile(rewritten.re2_ascii, options, rewritten.pcre2);
  if (!expression->ok() && !expression->tried_backtracking_) {
    // The fault is in the pattern as written; say so in its own words.
    const auto original = CompileQuiet(pattern);
    // If the original does compile, the fault came with the rewriting and the error from Compile
    // stays.
    if (!original->ok()) expression->error_ = RegexpErrorText(*original);
  }
  // Left empty when both forms are equal or PCRE2 took the pattern; an empty unicode_pattern_
  // makes re2_unicode() return re2().
  if (expression->re2_ != nullptr && rewritten.re2_ascii != rewritten.re2) {
    expression->unicode_pattern_ = rewritten.re2;
  }
  return expression;
}

const re2::RE2* Expression::re2_unicode() const {
  if (unicode_pattern_.empty()) return re2();
  // A failed compile uses up the flag as well, so it is not attempted again for later lines.
  std::call_once(unicode_once_, [this] {
    auto re = CompileQuiet(unicode_pattern_);
    // Both spell the same expression; should the larger one fail (too
    // large, say), the ASCII classes serve every line.
    if (re->ok()) re2_unicode_ = std::move(re);
  });
  return re2_unicode_ != nullptr ? re2_unicode_.get() : re2();
}

// Call this only when ok(): after a failed compile both program pointers are null.
bool Expression::Matches(std::string_view text, bool anchor_start, bool* limit) const {
  if (limit != nullptr) *limit = false;
  if (re2_ != nullptr) {
    // No submatches are requested, which spares RE2 the work of locating groups.
    return re2_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(),
                       anchor_start ? re2::RE2::ANCHOR_START : re2::RE2::UNANCHORED, nullptr, 0);
  }
  const auto outcome = pcre2_->Match(text, anchor_start, nullptr, 0);
  if (outcome == platform::pcre2::Regex::Outcome::kLimit && limit != nullptr) *limit = true;
  // A limit hit returns false like a plain mismatch, so a caller who must tell them apart has to
  // pass limit.
  return outcome == platform::pcre2::Regex::Outcome::kMatch;
}

}  // namespace textfsm
