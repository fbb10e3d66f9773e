/*
 * Runs the text helpers on literal inputs and compares whole results, so the exact wording of
 * messages is pinned as well. White space is written as raw UTF-8 bytes, which makes the
 * difference between a character and a stray byte visible. Group names and compile errors are
 * driven by tables, with the failing regex printed beside a mismatch. The compile error cases get
 * their RE2 object from CompileQuiet and pass it to RegexpErrorText.
 */
#include "textfsm/utils.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "textfsm/regex.h"

namespace textfsm {
namespace {

TEST(UtilsTest, TrimAndSplitUseUnicodeWhiteSpace) {
  EXPECT_EQ(TrimRightSpace("a b \t\v\f\r\n"), "a b");
  // Four multi-byte spaces in a row: U+00A0, U+2000, U+3000 and U+0085. Removing part of one would
  // leave stray bytes behind the "x".
  EXPECT_EQ(TrimRightSpace("x\xc2\xa0\xe2\x80\x80\xe3\x80\x80\xc2\x85"), "x");
  EXPECT_EQ(TrimRightSpace("x\xe2\x80\x8b"), "x\xe2\x80\x8b");  // zero-width space is not
  EXPECT_EQ(TrimRightSpace("x\x85"), "x\x85");                 // a lone byte is not
  EXPECT_EQ(TrimSpace("\xe1\x9a\x80 ^a \xe2\x80\xa8"), "^a");
  // Parentheses do not protect white space: "(a   b)" comes apart into "(a" and "b)", and the
  // narrow no-break space U+202F separates like a blank.
  EXPECT_EQ(SplitFields("  Value\tFoo \xe2\x80\xaf (a   b)  "),
            (std::vector<std::string_view>{"Value", "Foo", "(a", "b)"}));
  EXPECT_TRUE(SplitFields(" \t ").empty());
}

TEST(UtilsTest, FindIndex) {
  // "Key" stands at 0 and 2, so the lookup below shows that the first position wins; "key" shows
  // that case matters.
  const std::vector<std::string> list = {"Key", "List", "Key"};
  EXPECT_EQ(FindIndex(list, "Key"), 0);
  EXPECT_EQ(FindIndex(list, "List"), 1);
  EXPECT_EQ(FindIndex(list, "key"), -1);
}

TEST(UtilsTest, GetGroupNames) {
  struct Case {
    std::string regex;
    std::vector<std::string> names;
    std::string error;
  } cases[] = {
      {"(\\S+)", {}, ""},
      {"((?P<speed>\\d+) (?P<unit>\\w+))", {"speed", "unit"}, ""},
      {"((?P<A>\\d+)(?P<a_b>x)(?P<a1>y)(?P<>z))", {}, ""},
      {"((?P<a>\\d+)-(?P<a>\\d+))", {}, "Duplicate name 'a'"},
      {"([(?P<x>])\\(?P<y>", {"x", "y"}, ""},
      {"(?P<(?P<ab>", {"ab"}, ""},
  };
  for (const Case& c : cases) {
    auto names = GetGroupNames(c.regex);
    EXPECT_EQ(names.message(), c.error) << c.regex;
    // A failed result holds no names to dereference, so the duplicate case is judged by its
    // message alone.
    if (names.ok()) {
      EXPECT_EQ(*names, c.names) << c.regex;
    }
  }
}

// The trailing backslash and invalid UTF-8 cases expect empty backquotes, because RE2 reports no
// offending part for them.
TEST(UtilsTest, RegexpErrorTextNamesEveryKind) {
  struct Case {
    const char* regex;
    const char* text;
  } cases[] = {
      {"(a", "error parsing regexp: missing closing ): `(a`"},
      {"[a", "error parsing regexp: missing closing ]: `[a`"},
      {"a)", "error parsing regexp: unexpected ): `a)`"},
      {"\\q", "error parsing regexp: invalid escape sequence: `\\q`"},
      {"[z-a]", "error parsing regexp: invalid character class range: `z-a`"},
      {"(?P<a-b>x)", "error parsing regexp: invalid named capture: `(?P<a-b>`"},
      {"a**", "error parsing regexp: invalid nested repetition operator: `**`"},
      {"(?=a)", "error parsing regexp: invalid or unsupported Perl syntax: `(?=`"},
      {"a{1001}", "error parsing regexp: invalid repeat count: `{1001}`"},
      {"*", "error parsing regexp: missing argument to repetition operator: `*`"},
      {"a\\", "error parsing regexp: trailing backslash at end of expression: ``"},
      {"\xff", "error parsing regexp: invalid UTF-8: ``"},
  };
  for (const Case& c : cases) {
    const auto re = CompileQuiet(c.regex);
    // The error text has meaning only for a failed compile, so a pattern that unexpectedly
    // compiles ends the test here.
    ASSERT_FALSE(re->ok()) << c.regex;
    EXPECT_EQ(RegexpErrorText(*re), c.text) << c.regex;
  }
}

}  // namespace
}  // namespace textfsm
