/*
 * Checks the compat dialect as text alone: no expression is compiled or matched here.
 * RewriteExpression is compared in each of its output forms, ReferenceExpander under kCompat by
 * the expanded rule or its error, and the parenthesis check by its verdict.
 */
#include "textfsm/compat.h"
#include "textfsm/pytemplate.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace textfsm {
namespace {

TEST(RewriteExpression, UnicodeClassesAndOpenLowerBounds) {
  // Carries its own brackets; substr(1) drops the opening one, so that "[^" can be put in front
  // for \S.
  const std::string space = R"([\t\n\x0B\f\r\x{85}\x{180E}\p{Z}])";
  // Only an unescaped "{,3}" outside brackets gains a 0: "{,}" has no digit, and "[{,2}]" is a set
  // of characters. For "[\S]" the re2 text is left as written, and the flag is what sends the
  // expression to PCRE2.
  const struct {
    std::string pattern, re2, pcre2;
    bool re2_cannot;
  } cases[] = {
      {R"(^\s+(\S+)$)", "^" + space + "+([^" + space.substr(1) + "+)$", R"(^\s+(\S+)$)", false},
      {R"(\d\D\w\W)", R"(\p{Nd}\P{Nd}[\p{L}\p{N}_][^\p{L}\p{N}_])", R"(\d\D\w\W)", false},
      {R"([\w.\s-]+)", R"([\p{L}\p{N}_.\t\n\x0B\f\r\x{85}\x{180E}\p{Z}-]+)", R"([\w.\s-]+)",
       false},
      {R"([^\d])", R"([^\p{Nd}])", R"([^\d])", false},
      {R"([\S])", R"([\S])", R"([\S])", true},
      {R"(a{,3}b{2,}c{,}d\{,3})", R"(a{0,3}b{2,}c{,}d\{,3})", R"(a{0,3}b{2,}c{,}d\{,3})", false},
      // Escaped backslashes, literal text, bracket edge cases, POSIX classes.
      {R"(\\s\Q\s{,1}\E[]\s][[:space:]\d])",
       R"(\\s\Q\s{,1}\E[]\t\n\x0B\f\r\x{85}\x{180E}\p{Z}][[:space:]\p{Nd}])",
       R"(\\s\Q\s{,1}\E[]\s][[:space:]\d])", false},
      {R"(\p{L}\x{41}[{,2}])", R"(\p{L}\x{41}[{,2}])", R"(\p{L}\x{41}[{,2}])", false},
  };
  for (const auto& c : cases) {
    const RewrittenExpression out = RewriteExpression(c.pattern);
    EXPECT_EQ(out.re2, c.re2) << c.pattern;
    EXPECT_EQ(out.pcre2, c.pcre2) << c.pattern;
    EXPECT_EQ(out.re2_cannot, c.re2_cannot) << c.pattern;
  }
}

TEST(RewriteExpression, AsciiClasses) {
  // Inside brackets \s becomes the bare "[:space:]", while outside it needs a pair of brackets of
  // its own. \d and \w stay as they are.
  EXPECT_EQ(RewriteExpression(R"(^\s(\S+)[\s\d]\w{,2})").re2_ascii,
            R"(^[[:space:]]([^[:space:]]+)[[:space:]\d]\w{0,2})");
}

TEST(CompatReferences, SubstituteDirectly) {
  const std::map<std::string, std::string> vars = {
      {"X", "(?P<X>x)"}, {"XY", "(?P<XY>y)"}, {"A_1", "(?P<A_1>a)"}};
  const ReferenceExpander expander(vars, ReferenceRules::kCompat);
  // "$$" is consumed as a pair, so "$$X" gives "$X" and no reference. In "={${X}}}" the first "}"
  // closes the name and the other two stay literal.
  const struct {
    std::string match, expanded;
  } cases[] = {
      {"^${X}$$", "^(?P<X>x)$"},
      {"^$X $XY", "^(?P<X>x) (?P<XY>y)"},
      {"={${X}}}", "={(?P<X>x)}}"},
      {"{{${X}}}", "{{(?P<X>x)}}"},
      {"$$X", "$X"},
      {"$A_1-$X.", "(?P<A_1>a)-(?P<X>x)."},
      {"a$ b$", "a$ b$"},
      {"a${", "a${"},
  };
  for (const auto& c : cases) {
    // The 7 is the template line number, which shows up only in the error texts below.
    auto out = expander.Expand(c.match, 7);
    ASSERT_TRUE(out.ok()) << c.match << ": " << out.message();
    EXPECT_EQ(*out, c.expanded) << c.match;
  }
  const struct {
    std::string match, error;
  } errors[] = {
      {"^$XYZ", "Line 7: no Value named 'XYZ'"},
      {"^${X Y}", "Line 7: no Value named 'X Y'"},
      {"^${}", "Line 7: no Value named ''"},
  };
  // Everything between the braces is looked up as one name, so "X Y" is reported whole.
  for (const auto& c : errors) {
    auto out = expander.Expand(c.match, 7);
    ASSERT_FALSE(out.ok()) << c.match;
    EXPECT_EQ(out.message(), c.error);
  }
}

TEST(ParenthesesBalanceOutsideBrackets, CountsOnlyRealGroups) {
  // In "([]()]+)" the first "]" is literal, so the set runs on to the next one and hides both
  // parentheses. "(\d+" has one opening and no closing parenthesis.
  const struct {
    std::string regex;
    bool balanced;
  } cases[] = {
      {R"(([\w\s\(\)]+))", true}, {"([()]+)", true},      {"([(]+)", true},
      {R"((\(x))", true},         {R"((\d+)", false},     {"([]()]+)", true},
      {"([^]()]+)", true},        {"([[:alpha:]()]+)", true}, {"((a)", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParenthesesBalanceOutsideBrackets(c.regex), c.balanced) << c.regex;
  }
}

}  // namespace
}  // namespace textfsm
