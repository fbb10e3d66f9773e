/*
 * Compiles small templates from strings and checks what the loader leaves behind: the maps of
 * Values and States, the line numbers, or the exact error message. No input text is parsed with
 * the compiled templates. The cases follow the loader's path from the Value section through the
 * states to the check of transitions, then compile twice with one object and test the limit on
 * expression size. Messages are compared word for word, so rewording one in the loader means
 * changing it here too.
 */
#include "textfsm/textfsm.h"

#include <gtest/gtest.h>

namespace textfsm {
namespace {

// The lines end in "\r\n", and some hold trailing blanks or a comment, to show that none of this
// reaches names or expressions.
TEST(TextFSMTest, CompilesAWholeTemplate) {
  TextFSM fsm;
  const platform::Status status = fsm.ParseString(
      "# comment\r\n"
      "Value Filldown IFACE (\\S+)\r\n"
      "Value ADDR (\\S+)\r\n"
      "\r\n"
      "Start\r\n"
      "  ^interface ${IFACE} -> Addr\r\n"
      "# between rules\r\n"
      "\t^other\r\n"
      "\r\n"
      "\r\n"
      "Addr  \r\n"
      " ^ip ${ADDR} -> Record\r\n"
      "  ^end -> End\r\n"
      "\r\n"
      "End\r\n");
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(fsm.Values.size(), 2u);
  // The Value's own group becomes a named one, and this is the text that replaces ${IFACE} in the
  // rules.
  EXPECT_EQ(fsm.Values.at("IFACE").Template, "(?P<IFACE>\\S+)");
  ASSERT_EQ(fsm.States.size(), 2u);  // End was dropped
  const TextFSMState& start = fsm.States.at("Start");
  ASSERT_EQ(start.rules.size(), 2u);
  EXPECT_EQ(start.rules[0].Regex, "^interface (?P<IFACE>\\S+)");
  EXPECT_EQ(start.rules[0].NewState, "Addr");
  EXPECT_EQ(start.rules[0].LineNum, 6);
  EXPECT_EQ(start.rules[1].LineNum, 8);
  EXPECT_EQ(fsm.States.at("Addr").rules[1].LineNum, 13);
  // The text has 15 lines; the read that finds its end counts as one more.
  EXPECT_EQ(fsm.line_num, 16);
}

TEST(TextFSMTest, Accepts) {
  // The checks after the loop pick cases 1 and 4 by index, so new cases belong at the end. Case 4
  // also shows that "Value" can name a state once the Value section is over.
  const std::string cases[] = {
      "\nStart\n  ^x\n",                                   // no Values
      "Value X (x)\nValue X (y)\n\nStart\n  ^$X\n",        // second Value wins
      "Value X (x)\n \t\nStart\n",                          // blank line of white space
      "Value X (x)\n\nStart\n  ^x -> " + std::string(48, 's') + "\n\n" + std::string(48, 's') +
          "\n",
      "Value X (x)\n\nValue\n  ^x\n\nStart\n  ^x -> Value\n\nEOF\n\nEnd\n",
      "Value X (x)\n\nStart\n  ^x -> Error Nowhere\n  ^y -> EOF\n  ^z -> End\n",
  };
  for (const std::string& text : cases) {
    TextFSM fsm;
    const platform::Status status = fsm.ParseString(text);
    EXPECT_TRUE(status.ok()) << text << ": " << status.message();
  }
  TextFSM second;
  ASSERT_TRUE(second.ParseString(cases[1]).ok());
  EXPECT_EQ(second.Values.at("X").Regex, "(y)");
  TextFSM with_eof;
  ASSERT_TRUE(with_eof.ParseString(cases[4]).ok());
  // An empty EOF state stays in the map, while an empty End state is removed.
  EXPECT_EQ(with_eof.States.count("EOF"), 1u);
  EXPECT_EQ(with_eof.States.count("End"), 0u);
}

TEST(TextFSMTest, Errors) {
  // Longer than the line reader accepts. It is placed on the first line, after a Value, where a
  // state header is due and among the rules, so that each of the three reading loops has to report
  // the reader's error with its own line number.
  const std::string long_line(65536, 'x');
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "Null template."},
      {"# only\n# comments\n", "No State definition found"},
      {"Value X (x)\n", "No State definition found"},
      {"Value X (x)\n\n", "No State definition found"},
      {"Value X (x)\nStart\n", "Expected blank line after last Value entry. Line: 2."},
      {" Value X (x)\n\nStart\n", "No Value definitions found."},
      {"Value\n\nStart\n", "No Value definitions found."},
      {"Value X\n", "1 Line: Expect at least 3 tokens on line."},
      {"Value X (x)\n\nStart\n  ^x\n\n  ^y\n", "6 Line: Invalid state name '  ^y'"},
      {"Value X (x)\n\nStart\n  ^x\nOther\n  ^y\n",
       "5 Line: Missing white space or carat ('^') before rule."},
      {"Value X (x)\n\nStart\n   ^x\n", "4 Line: Missing white space or carat ('^') before rule."},
      {"Value X (x)\n\nStart\n\t ^x\n", "4 Line: Missing white space or carat ('^') before rule."},
      {"Value X (x)\n\nStart\n^x\n", "4 Line: Missing white space or carat ('^') before rule."},
      {"Value X (x)\n\n Start\n", "3 Line: Invalid state name ' Start'"},
      {"Value X (x)\n\n" + std::string(49, 's') + "\n",
       "3 Line: state name too long. Should be < 48 chars"},
      {"Value X (x)\n\nNext\n", "3 Line: state 'Next' can not be a keyword"},
      {"Value X (x)\n\nRecord\n", "3 Line: state 'Record' can not be a keyword"},
      {"Value X (x)\n\nNoRecord\n", "3 Line: state 'NoRecord' can not be a keyword"},
      {"Value X (x)\n\nStart\n\nStart\n", "5 Line: Duplicate state name 'Start'"},
      {"Value X (x)\n\nOther\n  ^x\n", "Missing state 'Start'."},
      {"Value X (x)\n\nStart\n  ^x\n\nEnd\n  ^y\n", "Non-Empty 'End' state."},
      {"Value X (x)\n\nStart\n  ^x\n\nEOF\n  ^y\n", "Non-Empty 'EOF' state."},
      {"Value X (x)\n\nStart\n  ^x -> Foo\n", "State 'Foo' not found, referenced in state 'Start'"},
      {"Value X (x)\n\nStart\n  ^x -> next\n",
       "State 'next' not found, referenced in state 'Start'"},
      {"Value X (x)\n\nStart\n  ^x -> Bad Rule\n", "Badly formatted rule '^x -> Bad Rule'. Line: 4."},
      {long_line, "1 Line: Scanner Error line reader: token too long"},
      {"Value X (x)\n" + long_line, "2 Line: Scanner Error line reader: token too long"},
      {"Value X (x)\n\n" + long_line, "3 Line: Scanner Error line reader: token too long"},
      {"Value X (x)\n\nStart\n" + long_line, "4 Line: Scanner Error line reader: token too long"},
  };
  // Each case gets a fresh object. The template of comments alone fails on its third read, not its
  // first, and so is not called a null template.
  for (const Case& c : cases) {
    TextFSM fsm;
    EXPECT_EQ(fsm.ParseString(c.text).message(), c.error) << c.text.substr(0, 60);
  }
}

// Both templates have a Start state, so if the second compile kept the old States it would stop on
// a duplicate name.
TEST(TextFSMTest, CanBeCompiledAgain) {
  TextFSM fsm;
  ASSERT_TRUE(fsm.ParseString("Value X (x)\n\nStart\n  ^x\n").ok());
  ASSERT_TRUE(fsm.ParseString("Value Y (y)\n\nStart\n  ^y -> Other\n\nOther\n").ok());
  EXPECT_EQ(fsm.Values.count("X"), 0u);
  EXPECT_EQ(fsm.States.size(), 2u);
}

TEST(TextFSMTest, TheExpressionsOfATemplateAreBoundedInAll) {
  // Each rule expands to some 24 KB: about 350 of them reach the bound.
  const std::string value = "Value X (" + std::string(6000, 'a') + ")\n\nStart\n";
  std::string rules;
  // With its four references expanded, a rule is 4 * 6007 + 1 = 24029 bytes. The Value itself adds
  // 6002, so 348 rules make 8368094 bytes and still fit, and the 349th goes over 8388608.
  for (int i = 0; i < 400; ++i) rules += "  ^${X}${X}${X}${X}\n";
  TextFSM fsm;
  const std::string message = fsm.ParseString(value + rules).message();
  const std::string suffix = ": the template's expressions are too large: more than 8388608 bytes in all";
  // Guards the subtraction below, which would wrap around for a message shorter than the suffix.
  ASSERT_GT(message.size(), suffix.size());
  EXPECT_EQ(message.substr(0, 5), "Line ");
  EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix);
  // Fewer of them compile.
  rules.resize(rules.size() / 2);
  // The rule lines are all 20 bytes long, so half the text is exactly 200 whole rules, about 4.8
  // million bytes.
  EXPECT_TRUE(fsm.ParseString(value + rules).ok());
}

}  // namespace
}  // namespace textfsm
