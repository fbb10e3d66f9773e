#include "textfsm/regex.h"

#include <gtest/gtest.h>
#include <re2/set.h>

#include <string>

namespace textfsm {
namespace {

// The longest repetition of unit whose bound fits limit.
std::string fillTo(const std::string& unit, size_t limit) {
  const size_t per_unit = Re2NodeBound(unit + unit) - Re2NodeBound(unit);
  std::string pattern;
  // The bound adds a node per 1024 for the pieces long sequences are split into.
  for (size_t n = (limit - 8) * 1024 / 1025 / per_unit; n > 0; --n) pattern += unit;
  while (Re2NodeBound(pattern) > limit) pattern.resize(pattern.size() - unit.size());
  return pattern;
}

// The bound is at least what RE2's parse makes of the densest shapes: at
// the limit, RE2 parses, repeats and compiles them (or fails them as too
// large) without running out of its walks' budget, which it would report on
// standard error.
TEST(Re2NodeBound, DensestShapesAtTheLimitKeepRe2Quiet) {
  for (const std::string unit : {"^", "a*b", "()", "(^.)", "|^|.", "(|a|)"}) {
    const std::string pattern = fillTo(unit, kMaxRe2Nodes);
    ASSERT_GT(pattern.size(), kMaxRe2Nodes / 3) << unit;
    ASSERT_TRUE(FitsRe2(pattern));
    testing::internal::CaptureStderr();
    EXPECT_TRUE(ParsesQuietly(pattern)) << unit;
    CompileQuiet(pattern);
    re2::RE2::Set repeated(QuietOptions(), re2::RE2::UNANCHORED);
    repeated.Add("(?:" + pattern + "){2}", nullptr);  // the repetition's own walk
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.empty()) << unit << ": " << err.substr(0, 200);
  }
}

TEST(Re2NodeBound, PastTheLimitRe2IsNotAsked) {
  const std::string dots(kMaxRe2Nodes, '.');
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ParsesQuietly(dots));
  const auto re = CompileQuiet(dots);
  EXPECT_EQ(re->error_code(), re2::RE2::ErrorPatternTooLarge);
  EXPECT_EQ(TooLargeRe2()->error_code(), re2::RE2::ErrorPatternTooLarge);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.empty()) << err.substr(0, 200);
  // A long literal or class is one node, whatever its length.
  EXPECT_TRUE(ParsesQuietly(std::string(1 << 20, 'a')));
  EXPECT_TRUE(ParsesQuietly("[" + std::string(1 << 20, 'a') + "]"));
}

// The parse check's own reading of the plainest syntax agrees with RE2's
// parse, on both sides of where it leaves the decision to RE2.
TEST(ParsesQuietly, AgreesWithRe2) {
  for (const std::string& pattern : std::initializer_list<std::string>{
           "", "sh(o(w)?)? ver(s(i(o(n)?)?)?)?", "a|", "|a", "()", "()*", "(?:a|b)+c", "a.b$",
        "^x", "\\s+\\S*\\d?\\w\\W\\D", "\\b\\B", "\\.\\-\\|\\(\\)", "x\\/y",
        "sh(o(w)?)? (in(t)?|po)(\\s+\\S+)?", "a**", "a+*", "*a", "(*a)", "a|*", "(|+)",
        "(a", "a)", "(?:a", "\\", "a\\", "\\1", "\\q", "\\b*", "^*", "a??", "a+?",
        "x{2}", "x{", "[a]", "a]", "(?i)a", "(?P<n>a)", "(?=a)", "(?<!a)b", "caf\xc3\xa9",
        "tab\there", std::string(1001, 'a')}) {
    re2::RE2::Set set(QuietOptions(), re2::RE2::UNANCHORED);
    EXPECT_EQ(ParsesQuietly(pattern), set.Add(pattern, nullptr) >= 0) << pattern;
  }
}

}  // namespace
}  // namespace textfsm
