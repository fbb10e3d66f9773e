/*
 * Each test compiles a small template, parses literal input with it and compares the error message
 * and the records, rendered as text, with what is expected. The table tests go through parse(),
 * which builds a fresh template and ParserOutput per call, so no case sees another's state. The
 * later tests keep a ParserOutput or a compiled template across several parses, and there the
 * order of the calls is part of what is checked: what one parse leaves behind decides the next
 * one's records.
 */
#include "textfsm/parsetext.h"

#include <gtest/gtest.h>

#include "textfsm/testing/records_text.h"

namespace textfsm {
namespace {

using testing::RecordsText;

// A successful parse has an empty error. In records the Values stand in name order, not in the
// order declared, so a template that declares IFACE before ADDR still gives {ADDR=A,IFACE=X}.
struct Outcome {
  std::string error;
  std::string records;
};

// The records are returned even when the parse fails, so a case can check what was saved before
// the error. A template that does not compile fails the test but does not stop it; the parse still
// runs.
Outcome parse(const std::string& tmpl, const std::string& input, bool eof = true,
              bool use_rule_sets = true) {
  TextFSM fsm;
  // Set before ParseString, so that the choice is in place when the rules are compiled.
  fsm.set_use_rule_sets(use_rule_sets);
  const platform::Status compiled = fsm.ParseString(tmpl);
  EXPECT_TRUE(compiled.ok()) << compiled.message();
  ParserOutput output;
  const platform::Status status = output.ParseTextString(input, fsm, eof);
  return {status.message(), RecordsText(output.Dict())};
}

TEST(ParseTextTest, EngineCases) {
  const std::string name_record = "Value NAME (\\S+)\n\nStart\n  ^Name: ${NAME} -> Record\n";
  const std::string no_record = "Value NAME (\\S+)\n\nStart\n  ^Name: ${NAME}\n";
  // The catch-all rule stands last because \S+ matches "end" and "eof" too; placed first, it would
  // take those lines and the parse would never stop early.
  const std::string stops =
      "Value NAME (\\S+)\n\nStart\n  ^end -> End\n  ^eof -> EOF\n  ^${NAME}\n";
  // In "implicit record" the second line overwrites NAME=a before anything is saved, so the end of
  // input yields b alone. In "states" the line "v 1" matches no rule of Start and is skipped;
  // "begin" enters Body, "v 2" is recorded and leads back to Start, where "v 3" is skipped again.
  // In "long line" four lines are read and the 65536-byte fifth fails, hence the 5 in the message.
  struct Case {
    std::string name, tmpl, input;
    bool eof;
    Outcome want;
  } cases[] = {
      {"empty input", no_record, "", true, {"", ""}},
      {"three records", name_record, "Name: a\nName: b\r\nName: c", true,
       {"", "{NAME=a} {NAME=b} {NAME=c}"}},
      {"implicit record", no_record, "Name: a\nName: b\n", true, {"", "{NAME=b}"}},
      {"no implicit record without eof", no_record, "Name: a\n", false, {"", ""}},
      {"declared EOF suppresses implicit", no_record + "\nEOF\n", "Name: a\n", true, {"", ""}},
      {"End stops without implicit record", stops, "a\nb\nend\nc\n", true, {"", ""}},
      {"EOF stops with implicit record", stops, "a\nb\neof\nc\n", true, {"", "{NAME=b}"}},
      {"continue then record",
       "Value A (\\S+)\nValue B (\\S+)\n\nStart\n  ^${A} -> Continue\n  ^\\S+ ${B} -> Record\n",
       "x y\n", true, {"", "{A=x,B=y}"}},
      {"first matching rule only",
       "Value A (\\S+)\n\nStart\n  ^${A} -> Record\n  ^x -> Error\n", "x\n", true, {"", "{A=x}"}},
      {"states", "Value A (\\S+)\n\nStart\n  ^begin -> Body\n\nBody\n  ^v ${A} -> Record Start\n",
       "v 1\nbegin\nv 2\nv 3\n", true, {"", "{A=2}"}},
      {"unanchored rule", "Value A (\\d+)\n\nStart\n  ^zz|${A} -> Record\n", "ab 12 cd\n", true,
       {"", "{A=12}"}},
      {"leftmost first", "Value A (a|ab)\n\nStart\n  ^${A} -> Record\n", "abc\n", true,
       {"", "{A=a}"}},
      {"error with message",
       "Value A (\\S+)\n\nStart\n  ^x ${A} -> Record\n  ^fail -> Error \"boom\"\n",
       "x 1\nfail\nx 2\n", true, {"Error: \"boom\". Rule Line: 5. Input Line: fail.", "{A=1}"}},
      {"error without message", "Value A (\\S+)\n\nStart\n  ^fail -> Error\n", "ok\nfail\n", true,
       {"State Error raised. Rule Line: 4. Input Line: fail", ""}},
      {"error records first", "Value A (\\S+)\n\nStart\n  ^${A} -> Error.Record\n", "z\n", true,
       {"State Error raised. Rule Line: 4. Input Line: z", "{A=z}"}},
      {"own captures cleared by Clear", "Value A (\\S+)\n\nStart\n  ^${A} -> Clear\n", "z\n", true,
       {"", ""}},
      {"long line", no_record, "a\nb\nc\nd\n" + std::string(65536, 'x') + "\n", true,
       {"5 Line: Scanner Error line reader: token too long", ""}},
  };
  for (const Case& c : cases) {
    const Outcome got = parse(c.tmpl, c.input, c.eof);
    EXPECT_EQ(got.error, c.want.error) << c.name;
    EXPECT_EQ(got.records, c.want.records) << c.name;
  }
}

TEST(ParseTextTest, RecordCases) {
  struct Case {
    std::string name, tmpl, input, records;
  } cases[] = {
      {"filldown and clearall",
       "Value Filldown IFACE (\\S+)\nValue ADDR (\\S+)\n\nStart\n  ^interface ${IFACE}\n"
       "  ^ip ${ADDR} -> Record\n  ^reset -> Clearall\n",
       "interface X\nip A\nip B\nreset\nip C\n",
       "{ADDR=A,IFACE=X} {ADDR=B,IFACE=X} {ADDR=C,IFACE=}"},
      {"filldown alone is not a record",
       "Value Filldown IFACE (\\S+)\nValue ADDR (\\S+)\n\nStart\n  ^interface ${IFACE} -> Record\n"
       "  ^ip ${ADDR} -> Record\n",
       "interface X\nip A\n", "{ADDR=,IFACE=X} {ADDR=A,IFACE=X}"},
      {"required keeps values",
       "Value Required NAME (\\S+)\nValue PORT (\\S+)\n\nStart\n  ^port ${PORT} -> Record\n"
       "  ^name ${NAME} -> Record\n",
       "port 1\nname n\n", "{NAME=n,PORT=1}"},
      {"list", "Value List ITEMS (\\S+)\n\nStart\n  ^i ${ITEMS}\n  ^r -> Record\n",
       "i a\ni b\ni c\nr\ni d\n", "{ITEMS=[a,b,c]} {ITEMS=[d]}"},
      {"filldown list", "Value Filldown,List ITEMS (\\S+)\n\nStart\n  ^i ${ITEMS} -> Record\n",
       "i a\ni b\n", "{ITEMS=[a]} {ITEMS=[a,b]}"},
      {"fillup",
       "Value Fillup X (\\S*)\nValue Y (\\S+)\n\nStart\n  ^${Y} ${X}$$ -> Record\n",
       "1 \n2 \n3 v\n4 \n", "{X=v,Y=1} {X=v,Y=2} {X=v,Y=3} {X=,Y=4}"},
      {"map value",
       "Value M ((?P<ip>\\S+)/(?P<len>\\d+))\nValue N (\\S+)\n\nStart\n  ^a ${M} -> Record\n"
       "  ^b ${N}( ${M})? -> Record\n",
       "a 10.0.0.1/24\nb x\n", "{M={ip:10.0.0.1,len:24},N=} {M={ip:,len:},N=x}"},
      {"list map value",
       "Value List M ((?P<k>\\w+)=(?P<v>\\w+))\n\nStart\n  ^${M}\n  ^end -> Record\n",
       "a=1\nb=2\nend\n", "{M=[{k:a,v:1},{k:b,v:2}]}"},
      {"never captured kinds",
       "Value A (a)\nValue List B (b)\nValue C ((?P<c>c))\nValue List D ((?P<d>d))\nValue E (e)\n"
       "\nStart\n  ^${E} -> Record\n",
       "e\n", "{A=,B=[],C={},D=[],E=e}"},
      {"empty capture empties plain value, not filldown",
       "Value A (\\S*)\nValue Filldown B (\\S*)\nValue C (c)\n\nStart\n  ^1 ${A} ${B}\n"
       "  ^2 ${A}.${B}\n  ^${C} -> Record\n",
       "1 a b\n2 .\nc\n", "{A=,B=b,C=c}"},
      {"no implicit record after the last record", "Value A (\\S+)\n\nStart\n  ^${A} -> Record\n",
       "a\nb\n", "{A=a} {A=b}"},
      {"duplicate group names: last wins",
       "Value A (\\S+)\n\nStart\n  ^(?P<A>x)?${A} -> Record\n", "xy\n", "{A=y}"},
      {"stray bytes are characters, captured as they are",
       "Value A (\\S+)\nValue B (.)\n\nStart\n  ^${A} ${B}$$ -> Record\n", "caf\xe9 \xff\n",
       "{A=caf\xe9,B=\xff}"},
      {"key changes nothing", "Value Key A (\\S+)\n\nStart\n  ^${A} -> Record\n", "a\n", "{A=a}"},
  };
  for (const Case& c : cases) {
    // Runs with eof true, so values still held at the end make a last record: in "list", "i d" has
    // no "r" after it and still gives {ITEMS=[d]}.
    const Outcome got = parse(c.tmpl, c.input);
    EXPECT_EQ(got.error, "") << c.name;
    EXPECT_EQ(got.records, c.records) << c.name;
  }
}

TEST(ParseTextTest, ReusedOutputContinuesInItsState) {
  TextFSM fsm;
  ASSERT_TRUE(fsm.ParseString("Value A (\\S+)\n\nStart\n  ^go -> Body\n\nBody\n"
                              "  ^${A} -> Record\n")
                  .ok());
  ParserOutput output;
  // "x" matches nothing in Start and "go" moves to Body, so this parse makes no record and only
  // leaves the state behind.
  ASSERT_TRUE(output.ParseTextString("x\ngo\n", fsm, false).ok());
  EXPECT_EQ(output.cur_state_name(), "Body");
  ASSERT_TRUE(output.ParseTextString("y\n", fsm, true).ok());
  EXPECT_EQ(RecordsText(output.Dict()), "{A=y}");
  // The lines of the first parse are not counted in: the second read one line, and the count ends
  // one past it.
  EXPECT_EQ(output.line_num(), 2);

  // Another template without that state: an error, not a crash.
  TextFSM other;
  ASSERT_TRUE(other.ParseString("Value A (\\S+)\n\nStart\n  ^${A}\n").ok());
  EXPECT_EQ(output.ParseTextString("z\n", other, true).message(), "Unknown State Body");
  // The same template compiled again still runs.
  ASSERT_TRUE(fsm.ParseString("Value B (\\S+)\n\nStart\n  ^go -> Body\n\nBody\n"
                              "  ^${B} -> Record\n")
                  .ok());
  // The failed parse left the state at Body. In Start "w" would match no rule and give no record.
  ASSERT_TRUE(output.ParseTextString("w\n", fsm, true).ok());
  // Dict() joins the records of both compiles, each with its own Value names, whereas records()
  // gives those of the last template alone.
  EXPECT_EQ(RecordsText(output.Dict()), "{A=y} {B=w}");
}

TEST(ParseTextTest, EachParseOfOneTemplateHasItsOwnValues) {
  // The first parse stops holding a Filldown value and a current one, and a
  // List Value's list; a parse that follows with the same compiled template
  // sees none of them, while the same ParserOutput goes on with them.
  TextFSM fsm;
  ASSERT_TRUE(fsm.ParseString("Value Filldown IFACE (\\S+)\nValue NAME (\\S+)\n"
                              "Value List TAGS (\\S+)\nValue ADDR (\\S+)\n\nStart\n"
                              "  ^interface ${IFACE}\n  ^name ${NAME}\n  ^tag ${TAGS}\n"
                              "  ^ip ${ADDR} -> Record\n")
                  .ok());
  // "name n" and "tag t" come after the only Record, so with eof false they are still held,
  // unsaved, when the parse stops.
  const std::string first = "interface X\nip A\nname n\ntag t\n";
  ParserOutput output;
  ASSERT_TRUE(output.ParseTextString(first, fsm, false).ok());
  EXPECT_EQ(RecordsText(output.Dict()), "{ADDR=A,IFACE=X,NAME=,TAGS=[]}");
  // The result is the same for both values of eof, since the Record on "ip B" leaves nothing over
  // for an implicit one.
  for (bool eof : {false, true}) {
    ParserOutput next;
    ASSERT_TRUE(next.ParseTextString("ip B\n", fsm, eof).ok());
    EXPECT_EQ(RecordsText(next.Dict()), "{ADDR=B,IFACE=,NAME=,TAGS=[]}") << eof;
  }
  // With eof the first parse's implicit record clears the current values;
  // the Filldown value still stays in that parse alone.
  ParserOutput whole;
  ASSERT_TRUE(whole.ParseTextString(first, fsm, true).ok());
  ParserOutput after;
  ASSERT_TRUE(after.ParseTextString("ip B\n", fsm, true).ok());
  EXPECT_EQ(RecordsText(after.Dict()), "{ADDR=B,IFACE=,NAME=,TAGS=[]}");
  // The second record is the implicit one: ADDR was cleared when the first was saved, IFACE is
  // filled down, and n and t were captured since.
  EXPECT_EQ(RecordsText(whole.Dict()),
            "{ADDR=A,IFACE=X,NAME=,TAGS=[]} {ADDR=,IFACE=X,NAME=n,TAGS=[t]}");

  // Four other ParserOutputs have used fsm since this one stopped, yet its X, n and t are intact
  // and join B in one record.
  ASSERT_TRUE(output.ParseTextString("ip B\n", fsm, true).ok());
  EXPECT_EQ(RecordsText(output.Dict()),
            "{ADDR=A,IFACE=X,NAME=,TAGS=[]} {ADDR=B,IFACE=X,NAME=n,TAGS=[t]}");
}

TEST(ParseTextTest, RecordsShareAFilldownList) {
  // Each record shows the list as it was then; the store keeps each item once.
  TextFSM fsm;
  // The rule for L must come before the one for M, because \w+ matches digits as well. "--"
  // matches neither and so reaches Clearall.
  ASSERT_TRUE(fsm.ParseString("Value Filldown,List L (\\d+)\nValue List M (\\w+)\n\n"
                              "Start\n  ^${L} -> Record\n  ^${M}\n  ^-- -> Clearall\n")
                  .ok());
  std::string input;
  // Each number is recorded with all those before it, so record i holds i + 1 items. "x" then adds
  // to M without recording, "1000" makes record 1000, and "7" makes record 1001.
  for (int i = 0; i < 1000; ++i) input += std::to_string(i) + "\n";
  input += "x\n1000\n--\n7\n";
  ParserOutput output;
  ASSERT_TRUE(output.ParseTextString(input, fsm, true).ok());
  const std::vector<Record> records = output.Dict();
  // Stops the test on a wrong count, since the checks below index records up to 1001.
  ASSERT_EQ(records.size(), 1002u);
  const auto list = [&](size_t record, const char* name) {
    return std::get<std::vector<std::string>>(records[record].at(name));
  };
  EXPECT_EQ(list(998, "L").size(), 999u);
  EXPECT_EQ(list(1000, "L").size(), 1001u);
  EXPECT_EQ(list(1000, "L").back(), "1000");
  EXPECT_EQ(list(1000, "M"), std::vector<std::string>{"x"});
  // Record 999 was saved before "x" was read, so the later item must not show in it.
  EXPECT_TRUE(list(999, "M").empty());
  // After Clearall the list starts again.
  EXPECT_EQ(list(1001, "L"), std::vector<std::string>{"7"});
  // Value 0 is L. Its texts are 0 to 1000 and the 7 after Clearall, 1001 + 1 = 1002; a copy of the
  // list per record would come to 501502.
  EXPECT_EQ(output.records().stored_texts(0), 1002u);
}

TEST(ParseTextTest, ManyRulesUseTheSetAndKeepRuleOrder) {
  // More rules than one, some overlapping, to run through the per-state Set.
  std::string tmpl = "Value A (\\S+)\nValue B (\\S+)\n\nStart\n";
  for (int i = 0; i < 30; ++i) tmpl += "  ^r" + std::to_string(i) + " ${A}\n";
  // "r31 b c" matches none of the numbered rules, as "r3" must be followed by a space, so the
  // general rule sets A=b and B=c. "r2 q z" matches both its own rule and the general one; its own
  // comes first, sets A=q and ends the line, so the z rule never records it. The implicit record
  // is therefore {A=q,B=c}; with the general rule first it would be {A=q,B=z}.
  tmpl += "  ^r\\d+ ${A} ${B} -> Continue\n  ^.*z -> Record\n";
  // Matching with and without the rule sets must pick the same rules in the same order, so both
  // runs expect the same record.
  for (bool use_rule_sets : {true, false}) {
    const Outcome got = parse(tmpl, "r7 a\nr31 b c\nr2 q z\nnothing\n", true, use_rule_sets);
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.records, "{A=q,B=c}");
  }
}

}  // namespace
}  // namespace textfsm
