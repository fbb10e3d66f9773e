/*
 * Runs patterns with known results through the ways a match can be made: with the Regex's own
 * buffers, with a shared MatchScratch, with or without the JIT, and through MatchBudget. groupsOf
 * turns a match into plain strings so that cases compare as vectors. The limit tests call Match
 * directly, because they need to tell one Outcome from another, and use nested repeats whose cost
 * doubles with each added letter.
 */
#include "platform/pcre2/pcre2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::pcre2 {
namespace {

// Any outcome but kMatch gives the single entry "<no match>", a reached limit included.
std::vector<std::string> groupsOf(const Regex& re, std::string_view text, bool anchor = false,
                                  MatchScratch* scratch = nullptr) {
  std::vector<std::string_view> groups(re.NumberOfCapturingGroups() + 1);
  const int n = static_cast<int>(groups.size());
  const Regex::Outcome outcome = scratch != nullptr
                                     ? re.Match(text, anchor, groups.data(), n, *scratch)
                                     : re.Match(text, anchor, groups.data(), n);
  if (outcome != Regex::Outcome::kMatch) {
    return {"<no match>"};
  }
  std::vector<std::string> out;
  // Tested by data(), not by size: x* on an empty text yields "", while the untaken side of
  // (a)|(b) yields "<unset>".
  for (std::string_view g : groups) out.push_back(g.data() == nullptr ? "<unset>" : std::string(g));
  return out;
}

TEST(Pcre2, WhatRe2LeavesOut) {
  // RE2 has no lookaround or backreferences and refuses repeat counts above 1000, hence 1001. In
  // the second case the x after the space is passed over and the one after y is found.
  const struct {
    std::string pattern, text;
    std::vector<std::string> groups;
  } cases[] = {
      {R"(a(?=b))", "xacab", {"a"}},
      {R"((?<!\s)x)", " x yx", {"x"}},
      {R"((\w)\1)", "abccd", {"cc", "c"}},
      {R"(a{1001})", std::string(1001, 'a'), {std::string(1001, 'a')}},
      {R"((a)|(b))", "b", {"b", "<unset>", "b"}},
      {R"(x*)", "", {""}},
      {R"(\d+)", "\xd9\xa3 7", {"7"}},  // ARABIC-INDIC DIGIT THREE is no \d without ucp
      {R"(.)", "\xff" "a", {"a"}},      // invalid UTF-8 matches nothing, without error
  };
  // One scratch serves every expression, whatever its number of groups;
  // PCRE2's interpreter (no JIT) finds the same.
  MatchScratch scratch;
  Options interpreted;
  interpreted.jit = false;
  for (const auto& c : cases) {
    auto re = Regex::Compile(c.pattern);
    // An assertion, since dereferencing a failed Result would abort the whole test program.
    ASSERT_TRUE(re.ok()) << c.pattern << ": " << re.message();
    EXPECT_EQ(groupsOf(**re, c.text), c.groups) << c.pattern;
    // The shared scratch grows from 1 pair to 2 for (\w)\1 and to 3 for (a)|(b), then serves the
    // smaller expressions after them.
    EXPECT_EQ(groupsOf(**re, c.text, false, &scratch), c.groups) << c.pattern;
    auto slow = Regex::Compile(c.pattern, interpreted);
    ASSERT_TRUE(slow.ok()) << c.pattern << ": " << slow.message();
    EXPECT_EQ(groupsOf(**slow, c.text), c.groups) << c.pattern;
    EXPECT_EQ(groupsOf(**slow, c.text, false, &scratch), c.groups) << c.pattern;
  }
}

TEST(Pcre2, UnicodeClassesWithUcp) {
  Options ucp;
  ucp.ucp = true;
  auto digits = Regex::Compile(R"(\d+)", ucp);
  auto space = Regex::Compile(R"(a\sb)", ucp);
  auto word = Regex::Compile(R"(\w+)", ucp);
  ASSERT_TRUE(digits.ok() && space.ok() && word.ok());
  // Two Arabic-Indic digits of two bytes each; the match must take both whole.
  EXPECT_EQ(groupsOf(**digits, "x\xd9\xa3\xd9\xa4"),
            (std::vector<std::string>{"\xd9\xa3\xd9\xa4"}));
  // A no-break space. The literal is split because b is a hex digit and would otherwise be read as
  // part of the \xa0 escape.
  EXPECT_EQ(groupsOf(**space, "a\xc2\xa0" "b"), (std::vector<std::string>{"a\xc2\xa0" "b"}));
  EXPECT_EQ(groupsOf(**word, "-\xd0\xb6_1-"), (std::vector<std::string>{"\xd0\xb6_1"}));
}

TEST(Pcre2, NamedGroupsAndAnchoring) {
  auto re = Regex::Compile(R"((?P<a>x)(?<b>y)?(?P<a>z)?)");
  ASSERT_TRUE(re.ok()) << re.message();
  EXPECT_EQ((*re)->CapturingGroupNames(),
            (std::vector<std::pair<int, std::string>>{{1, "a"}, {2, "b"}, {3, "a"}}));
  // The x at offset 1 would be found by a search, so this fails only through the anchor.
  EXPECT_EQ(groupsOf(**re, "ax", /*anchor=*/true), (std::vector<std::string>{"<no match>"}));
  EXPECT_EQ(groupsOf(**re, "xy", /*anchor=*/true),
            (std::vector<std::string>{"xy", "x", "y", "<unset>"}));
}

TEST(Pcre2, CompileErrorNamesThePlace) {
  // PCRE2 refuses a lookbehind without a maximum length, such as x+.
  auto re = Regex::Compile("ab(?<=x+)c");
  ASSERT_FALSE(re.ok());
  // 22 is the length of the fixed prefix; the description after it is PCRE2's own wording and is
  // left unchecked.
  EXPECT_EQ(re.message().substr(0, 22), "error parsing regexp: ");
  EXPECT_NE(re.message().find("`"), std::string::npos) << re.message();
}

TEST(Pcre2, CatastrophicBacktrackingHitsTheLimitQuickly) {
  auto re = Regex::Compile(R"((a+)+$)");
  ASSERT_TRUE(re.ok());
  const std::string text = std::string(40, 'a') + "b";
  std::string_view group;
  // Without the limit this would take about 2^40 steps.
  EXPECT_EQ((*re)->Match(text, false, &group, 1), Regex::Outcome::kLimit);
  MatchScratch scratch;
  EXPECT_EQ((*re)->Match(text, false, &group, 1, scratch), Regex::Outcome::kLimit);
  Options interpreted;
  interpreted.jit = false;
  auto slow = Regex::Compile(R"((a+)+$)", interpreted);
  ASSERT_TRUE(slow.ok());
  EXPECT_EQ((*slow)->Match(text, false, &group, 1, scratch), Regex::Outcome::kLimit);

  // A scratch takes each expression's own limits: about 2^20 steps are
  // within PCRE2's default but not within this one.
  Options tight;
  tight.match_limit = 1000;
  auto bounded = Regex::Compile(R"((a+)+$)", tight);
  ASSERT_TRUE(bounded.ok());
  const std::string shorter = std::string(20, 'a') + "b";
  // The order matters: the scratch comes from a run under 5,000,000 steps, and the next line
  // passes only if matching resets the context to 1000.
  EXPECT_EQ((*re)->Match(shorter, false, &group, 1, scratch), Regex::Outcome::kNoMatch);
  EXPECT_EQ((*bounded)->Match(shorter, false, &group, 1, scratch), Regex::Outcome::kLimit);
  EXPECT_EQ((*bounded)->Match(shorter, false, &group, 1), Regex::Outcome::kLimit);
}

TEST(Pcre2, MatchBudgetChargesOnlyWhatOutgrowsTheTrial) {
  auto re = Regex::Compile(R"(^(a+)+$)");
  ASSERT_TRUE(re.ok());
  std::string_view group;
  // About 2^16 steps: past the trial limit, well within the full one.
  const std::string costly = std::string(16, 'a') + "b";
  const std::string cheap = std::string(1000, 'a');
  // 5000 is the fixed part of the trial limit. The 17 bytes of costly raise it to 6088, still far
  // below 2^16 = 65,536.
  EXPECT_EQ((*re)->Match(costly, false, &group, 1, 5000), Regex::Outcome::kLimit);
  MatchBudget budget(2);
  // Each trial allows 5000 + 64 * 1000 = 69,000 steps, so a hundred of these matches leave the
  // budget of 2 untouched.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(budget.Match(**re, cheap, false, &group, 1), Regex::Outcome::kMatch);
  EXPECT_EQ(budget.full_matches(), 0);
  EXPECT_EQ(budget.Match(**re, costly, false, &group, 1), Regex::Outcome::kNoMatch);
  EXPECT_EQ(budget.Match(**re, costly, false, &group, 1), Regex::Outcome::kNoMatch);
  EXPECT_EQ(budget.full_matches(), 2);
  // The trial runs and reaches its limit, but no full run is left to decide the match.
  EXPECT_EQ(budget.Match(**re, costly, false, &group, 1), Regex::Outcome::kBudgetSpent);
  // What the trial settles still runs once the budget is spent.
  EXPECT_EQ(budget.Match(**re, cheap, false, &group, 1), Regex::Outcome::kMatch);
  // A match past the full limit is still that, and charged.
  MatchBudget fresh(2);
  // The trial of 5000 + 64 * 41 = 7624 steps and the full run both reach their limits; only the
  // full run is charged.
  EXPECT_EQ(fresh.Match(**re, std::string(40, 'a') + "b", false, &group, 1),
            Regex::Outcome::kLimit);
  EXPECT_EQ(fresh.full_matches(), 1);
}

}  // namespace
}  // namespace platform::pcre2
