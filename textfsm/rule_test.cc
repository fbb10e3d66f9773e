/*
 * Checks how TextFSMRule::Parse splits and expands a rule line, and the exact text of its errors.
 * Two tables drive most cases, with a fresh rule for each line; the other tests build long inputs
 * or pass no variable map.
 */
#include "textfsm/rule.h"

#include <gtest/gtest.h>

namespace textfsm {
namespace {

const std::map<std::string, std::string> kVars = {{"NAME", "(?P<NAME>\\S+)"}};

TEST(RuleParseTest, AcceptedLines) {
  // The arrow splits only after white space, so "^a-> Next" is all match part, and the last arrow
  // wins in "^a -> b -> Next". The split takes one space, which leaves the other in "^a ".
  // "Clearall" is first tried as "Clear", but "all" is no valid rest, so the search goes on.
  // Operators are case-sensitive, so "next" is read as a state.
  struct Case {
    std::string line;
    std::string match, regex, line_op, record_op, new_state;
  } cases[] = {
      {"  ^Interface ${NAME} -> Record", "^Interface ${NAME}", "^Interface (?P<NAME>\\S+)", "",
       "Record", ""},
      {"  ^a-> Next", "^a-> Next", "^a-> Next", "", "", ""},
      {"  ^a -> b -> Next", "^a -> b", "^a -> b", "Next", "", ""},
      {"  ^a  -> Next", "^a ", "^a ", "Next", "", ""},
      {"  ^a\t-> Next.Record Start", "^a", "^a", "Next", "Record", "Start"},
      {"  ^a -> Record Start", "^a", "^a", "", "Record", "Start"},
      {"  ^a -> Clearall", "^a", "^a", "", "Clearall", ""},
      {"  ^a -> Start", "^a", "^a", "", "", "Start"},
      {"  ^a ->", "^a", "^a", "", "", ""},
      {"  ^a", "^a", "^a", "", "", ""},
      {"  ^a -> Continue.Record", "^a", "^a", "Continue", "Record", ""},
      {"  ^a -> Error \"bad thing\"", "^a", "^a", "Error", "", "\"bad thing\""},
      {"  ^a -> Error.Clear oops", "^a", "^a", "Error", "Clear", "oops"},
      {"  ^a -> next", "^a", "^a", "", "", "next"},
      {" ^$NAME$$ \xe2\x80\x83", "^$NAME$$", "^(?P<NAME>\\S+)$", "", "", ""},
  };
  for (const Case& c : cases) {
    TextFSMRule rule;
    const platform::Status status = rule.Parse(c.line, 9, &kVars);
    ASSERT_TRUE(status.ok()) << c.line << ": " << status.message();
    EXPECT_EQ(rule.Match, c.match) << c.line;
    EXPECT_EQ(rule.Regex, c.regex) << c.line;
    EXPECT_EQ(rule.LineOp, c.line_op) << c.line;
    EXPECT_EQ(rule.RecordOp, c.record_op) << c.line;
    EXPECT_EQ(rule.NewState, c.new_state) << c.line;
    EXPECT_EQ(rule.LineNum, 9);
  }
}

TEST(RuleParseTest, Errors) {
  // "->Next" does split the line, but an action must start with white space. After "Next." only a
  // record operator may follow, so "Start" fails there. A quoted state passes ParseAction and is
  // refused later unless the line operator is "Error".
  struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {" \t ", "Null data in FSMRule. Line: 9"},
      {"  ^Foo ${a b}", "template: test:1: unexpected \"b\" in operand"},
      {"  ^(${NAME}", "Line 9: Invalid regular expression '^((?P<NAME>\\S+)'. Error: "
                      "'error parsing regexp: missing closing ): `^((?P<NAME>\\S+)`'"},
      {"  ^a ${UNDEFINED}*+", "Line 9: Invalid regular expression '^a <no value>*+'. Error: "
                              "'error parsing regexp: invalid nested repetition operator: `*+`'"},
      {"  ^a ->Next", "Badly formatted rule '^a ->Next'. Line: 9."},
      {"  ^a -> Record.Next", "Badly formatted rule '^a -> Record.Next'. Line: 9."},
      {"  ^a -> Next.Start", "Badly formatted rule '^a -> Next.Start'. Line: 9."},
      {"  ^a -> Continue Start", "Action 'Continue' with new state Start specified. Line: 9."},
      {"  ^a -> Next \"x\"", "Alphanumeric characters only in state names. Line: 9."},
      {"  ^a -> \"x\"", "Alphanumeric characters only in state names. Line: 9."},
  };
  for (const Case& c : cases) {
    TextFSMRule rule;
    EXPECT_EQ(rule.Parse(c.line, 9, &kVars).message(), c.error) << c.line;
  }
}

TEST(RuleParseTest, LongExpressionsAreCutInMessages) {
  // The 1,000 characters are counted as characters, not bytes.
  std::string wide;
  for (int i = 0; i < 499; ++i) wide += "\xc3\xa9";
  // This has 2 + 499 + 600 = 1101 characters, and the cut keeps 499 of the b's to make 1000. The
  // part before the b's is already 1000 bytes long, so a cut by bytes would show none of them.
  const std::string regex = "^(" + wide + std::string(600, 'b');
  const std::string cut = "^(" + wide + std::string(499, 'b') + "...";
  TextFSMRule rule;
  EXPECT_EQ(rule.Parse("  " + regex, 9, &kVars).message(),
            "Line 9: Invalid regular expression '" + cut +
                "'. Error: 'error parsing regexp: missing closing ): `" + cut + "`'");

  // An expansion past 1 MiB fails before anything is compiled.
  const std::map<std::string, std::string> wide_value = {
      {"X", "(?P<X>" + std::string(60000, 'a') + ")"}};
  std::string match = "^";
  // The match part is 1201 characters, so the message cuts it too; expanded, it would be 1 + 300 *
  // 60007 = 18002101 bytes.
  for (int i = 0; i < 300; ++i) match += "${X}";
  EXPECT_EQ(rule.Parse("  " + match + " -> Record", 9, &wide_value).message(),
            "Line 9: Invalid regular expression '" + match.substr(0, 1000) +
                "...'. Error: 'expanded expression longer than 1048576 bytes'");
}

TEST(RuleParseTest, MatchPartIsCheckedToo) {
  // Without a variable map the expanded text is empty and valid; the match
  // part as written must compile as well.
  TextFSMRule rule;
  // With no map Parse leaves Regex untouched, so the rule must be new for it to be empty; Match
  // then differs from Regex, which triggers its own check.
  EXPECT_EQ(rule.Parse("  ^a(", 4, nullptr).message(),
            "Line 4: Invalid regular expression '^a('. Error: "
            "'error parsing regexp: missing closing ): `^a(`'");
  EXPECT_TRUE(rule.Regex.empty());
}

}  // namespace
}  // namespace textfsm
