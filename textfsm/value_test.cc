/*
 * Checks how a Value line is parsed and how the parsed Value then gathers captures for records.
 * The parse tests run tables of lines through Parse() and compare either the resulting fields or
 * the exact error message. The record tests go through Held, which pairs one parsed definition
 * with one ValueState, and feed it captures and clears in the order written, so each expectation
 * depends on the steps before it. What they compare is mostly the value a saved record would show,
 * taken through getFinalValue. The compat variants are not exercised here.
 */
#include "textfsm/value.h"

#include <gtest/gtest.h>

namespace textfsm {
namespace {

// "List" is accepted as a name because a third token that starts with "(" means the line has no
// options. The expression is rebuilt from its fields, so a tab or several spaces become one space.
// In "([(]+)" the inner "(" stands right before "]" and is not counted, which leaves one of each
// parenthesis. A name of 48 bytes is the longest allowed. The repeated group A passes because only
// lowercase names are checked for repeats, yet it still makes a map Value.
TEST(ValueParseTest, AcceptedLines) {
  struct Case {
    std::string line;
    std::string name;
    std::vector<std::string> options;
    std::string regex;
    std::string template_text;
    bool map;
  } cases[] = {
      {"Value Foo (\\S+)", "Foo", {}, "(\\S+)", "(?P<Foo>\\S+)", false},
      {"Value Filldown,Required Interface (\\S+)", "Interface", {"Filldown", "Required"},
       "(\\S+)", "(?P<Interface>\\S+)", false},
      {"Value List (\\d+)", "List", {}, "(\\d+)", "(?P<List>\\d+)", false},
      {"Value Foo (a   b)", "Foo", {}, "(a b)", "(?P<Foo>a b)", false},
      {"Value Foo (a\tb)", "Foo", {}, "(a b)", "(?P<Foo>a b)", false},
      {"Value Foo ([(]+)", "Foo", {}, "([(]+)", "(?P<Foo>[(]+)", false},
      {"Value " + std::string(48, 'N') + " (x)", std::string(48, 'N'), {}, "(x)",
       "(?P<" + std::string(48, 'N') + ">x)", false},
      {"Value Foo ((?P<A>\\d+)-(?P<A>\\d+))", "Foo", {}, "((?P<A>\\d+)-(?P<A>\\d+))",
       "(?P<Foo>(?P<A>\\d+)-(?P<A>\\d+))", true},
      {"Value Foo ((?P<speed>\\d+) (?P<unit>\\w+))", "Foo", {}, "((?P<speed>\\d+) (?P<unit>\\w+))",
       "(?P<Foo>(?P<speed>\\d+) (?P<unit>\\w+))", true},
  };
  for (const Case& c : cases) {
    // A new Value for each case, since Parse() expects a fresh one.
    TextFSMValue value;
    ASSERT_TRUE(value.Parse(c.line, 3).ok()) << c.line;
    EXPECT_EQ(value.Name, c.name);
    EXPECT_EQ(value.Options, c.options);
    EXPECT_EQ(value.Regex, c.regex);
    EXPECT_EQ(value.Template, c.template_text);
    EXPECT_EQ(value.is_map(), c.map) << c.line;
  }
  TextFSMValue map_value;
  ASSERT_TRUE(map_value.Parse("Value Foo ((?P<speed>\\d+) (?P<unit>\\w+))", 1).ok());
  EXPECT_EQ(map_value.group_names(), (std::vector<std::string>{"speed", "unit"}));
}

// Each line fails at a different point of Parse(), and the order of its checks decides the
// message. In "Value Foo \d+" the third token does not start with "(", so Foo is read as the
// options. "Key," leaves an empty option after the comma, hence the message that ends in a space.
// "Value Required Foo" has a name but no fields left for the expression, which is then empty. In
// "([()]+)" the ")" before "]" is dropped, leaving two "(" against one ")".
TEST(ValueParseTest, Errors) {
  struct Case {
    std::string line;
    std::string error;
  } cases[] = {
      {"Value Foo", "7 Line: Expect at least 3 tokens on line."},
      {"Value Foo \\d+", "Line 7: Invalid option Foo"},
      {"Value key Foo (\\d+)", "Line 7: Invalid option key"},
      {"Value Key,Key Foo (\\d+)", "7 Line: Duplicate option Key"},
      {"Value Key, Foo (x)", "Line 7: Invalid option "},
      {"Value Required Foo", "7 Line: Value '' must be contained within a '()' pair."},
      {"Value " + std::string(49, 'N') + " (x)",
       "7 Line: Invalid Value name '" + std::string(49, 'N') + "' or name too long."},
      {"Value Foo (\\d+", "7 Line: Value '(\\d+' must be contained within a '()' pair."},
      {"Value Foo (\\(x)", "7 Line: Value '(\\(x)' must be contained within a '()' pair."},
      {"Value Foo ([()]+)", "7 Line: Value '([()]+)' must be contained within a '()' pair."},
      {"Value Foo (", "7 Line: Value '(' must be contained within a '()' pair."},
      {"Value Foo (a{2,1})", "Line 7: Invalid regular expression '(a{2,1})'. Error: "
                             "'error parsing regexp: invalid repeat count: `{2,1}`'"},
      {"Value Foo ([z-a])", "Line 7: Invalid regular expression '([z-a])'. Error: "
                            "'error parsing regexp: invalid character class range: `z-a`'"},
      {"Value Foo ((?P<a>\\d+)-(?P<a>\\d+))",
       "Line 7: Invalid group names. Error: Duplicate name 'a'"},
  };
  for (const Case& c : cases) {
    TextFSMValue value;
    EXPECT_EQ(value.Parse(c.line, 7).message(), c.error) << c.line;
  }
}

TextFSMValue make(const std::string& line) {
  TextFSMValue value;
  // EXPECT_TRUE rather than ASSERT_TRUE, because the fatal form can only be used in a function
  // that returns void. After a failure the half-filled Value is still returned.
  EXPECT_TRUE(value.Parse(line, 1).ok()) << line;
  return value;
}

// A Value's definition with the accumulators of one parse.
struct Held {
  // The definition is const once parsed, so every later change is made to state alone.
  explicit Held(const std::string& line) : value(make(line)) {}
  void processScalarValue(std::string_view newval) { value.processScalarValue(state, newval); }
  void processMapValue(const std::vector<std::string_view>& inner) {
    value.processMapValue(state, inner);
  }
  void clearValue(bool all) { value.clearValue(state, all); }
  ON_RECORD_TYPE onAppendRecord() const { return value.onAppendRecord(state); }

  const TextFSMValue value;
  ValueState state;
};

// What a saved record shows for a Value: its final value, or when that is
// absent the empty value of its kind.
ValueData shown(const Held& held) {
  return held.value.getFinalValue(held.state).value_or(EmptyValue(held.value.Kind()));
}

using Texts = std::vector<std::string>;

TEST(ValueRecordTest, ScalarKinds) {
  Held plain("Value X (\\S*)");
  plain.processScalarValue("a");
  plain.processScalarValue("");
  // Without Filldown or List the last capture wins, even an empty one.
  EXPECT_EQ(shown(plain), ValueData(""));
  EXPECT_EQ(plain.onAppendRecord(), ON_RECORD_TYPE::CONTINUE);

  Held filldown("Value Filldown X (\\S*)");
  filldown.processScalarValue("a");
  filldown.processScalarValue("");
  // The empty capture makes the current value a copy of the remembered "a".
  EXPECT_EQ(shown(filldown), ValueData("a"));
  filldown.clearValue(false);
  EXPECT_EQ(shown(filldown), ValueData("a"));
  // The current value is gone, so the "a" shown above came from the remembered one.
  EXPECT_FALSE(filldown.state.curval.has_value());
  filldown.clearValue(true);
  EXPECT_EQ(shown(filldown), ValueData(""));

  Held list("Value List X (\\S*)");
  EXPECT_EQ(shown(list), ValueData(Texts{}));
  list.processScalarValue("a");
  list.processScalarValue("b");
  list.processScalarValue("");  // keeps what it has gathered
  EXPECT_EQ(shown(list), ValueData(Texts{"a", "b"}));
  list.clearValue(false);
  EXPECT_EQ(shown(list), ValueData(Texts{}));

  Held filldown_list("Value Filldown,List X (\\S*)");
  filldown_list.processScalarValue("a");
  EXPECT_EQ(shown(filldown_list), ValueData(Texts{"a"}));
  filldown_list.clearValue(false);
  filldown_list.processScalarValue("b");
  // After the clear there is no current list, so "b" extends the remembered {"a"} and the current
  // list becomes a copy of it.
  EXPECT_EQ(shown(filldown_list), ValueData(Texts{"a", "b"}));
  filldown_list.processScalarValue("");
  // An empty text is not appended; the list falls back to the remembered one, which is the same
  // here.
  EXPECT_EQ(shown(filldown_list), ValueData(Texts{"a", "b"}));
  filldown_list.clearValue(true);
  EXPECT_EQ(shown(filldown_list), ValueData(Texts{}));
  // Captures gathered within one record are remembered too.
  filldown_list.processScalarValue("c");
  filldown_list.processScalarValue("d");
  filldown_list.clearValue(false);
  filldown_list.processScalarValue("e");
  // "c" starts a new list, and "d" is added to both the current and the remembered list. Had "d"
  // gone only to the current one, the clear would have lost it and this would be {"c", "e"}.
  EXPECT_EQ(shown(filldown_list), ValueData(Texts{"c", "d", "e"}));
}

TEST(ValueRecordTest, MapKinds) {
  Held map("Value M ((?P<ip>\\S+)/(?P<len>\\d+))");
  EXPECT_EQ(shown(map), ValueData(TextMap{}));
  map.processMapValue({"10.0.0.1", "24"});
  EXPECT_EQ(shown(map), ValueData(TextMap{{"ip", "10.0.0.1"}, {"len", "24"}}));
  map.processMapValue({"", ""});
  EXPECT_EQ(shown(map), ValueData(TextMap{{"ip", ""}, {"len", ""}}));
  // A map is empty only when it has no keys; two keys with empty texts count as a value.
  EXPECT_FALSE(TextFSMValue::isEmptyValue(map.state.curval));

  Held list("Value List M ((?P<a>x)?)");
  EXPECT_EQ(shown(list), ValueData(std::vector<TextMap>{}));
  list.processMapValue({"x"});
  // Unlike a text List, a map List also appends a capture whose texts are all empty.
  list.processMapValue({""});
  EXPECT_EQ(shown(list), ValueData(std::vector<TextMap>{{{"a", "x"}}, {{"a", ""}}}));

  Held filldown_list("Value Filldown,List M ((?P<a>\\w))");
  filldown_list.processMapValue({"x"});
  filldown_list.processMapValue({"y"});
  filldown_list.clearValue(false);
  filldown_list.processMapValue({"z"});
  EXPECT_EQ(shown(filldown_list),
            ValueData(std::vector<TextMap>{{{"a", "x"}}, {{"a", "y"}}, {{"a", "z"}}}));

  Held capitals("Value Filldown M ((?P<A>x))");
  // The group A is not lowercase, so group_names() is empty and the map built has no keys.
  // Filldown treats that as empty and falls back to a remembered value that is still absent.
  capitals.processMapValue({});
  EXPECT_EQ(shown(capitals), ValueData(TextMap{}));
  EXPECT_TRUE(TextFSMValue::isEmptyValue(capitals.state.curval));
}

TEST(ValueRecordTest, RequiredSkipsWhileEmpty) {
  Held required("Value Required X (\\S*)");
  // A Value that has captured nothing yet counts as empty, just like the empty capture that
  // follows.
  EXPECT_EQ(required.onAppendRecord(), ON_RECORD_TYPE::SKIP_RECORD);
  required.processScalarValue("");
  EXPECT_EQ(required.onAppendRecord(), ON_RECORD_TYPE::SKIP_RECORD);
  required.processScalarValue("a");
  EXPECT_EQ(required.onAppendRecord(), ON_RECORD_TYPE::CONTINUE);

  Held remembered("Value Required,Filldown X (\\S*)");
  remembered.processScalarValue("a");
  remembered.clearValue(false);
  // The current value was cleared, but the remembered "a" would go into the record, so Required is
  // met.
  EXPECT_EQ(remembered.onAppendRecord(), ON_RECORD_TYPE::CONTINUE);
  remembered.clearValue(true);
  // Clearing with all set drops the remembered value as well, and nothing is left to satisfy
  // Required.
  EXPECT_EQ(remembered.onAppendRecord(), ON_RECORD_TYPE::SKIP_RECORD);
}

}  // namespace
}  // namespace textfsm
