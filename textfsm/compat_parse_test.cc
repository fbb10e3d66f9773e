// The engine under Options::compat: each case is a small template and input
// whose records (or error) differ from the default rules, run both ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textfsm/parsetext.h"
#include "textfsm/testing/records_text.h"
#include "textfsm/textfsm.h"

namespace textfsm {
namespace {

// Records as "{A=x,B=[a,null]} {...}", or "! error".
std::string runTemplate(const std::string& tmpl, const std::string& input, bool compat,
                bool use_rule_sets = true) {
  Options options;
  options.compat = compat;
  TextFSM fsm(options);
  fsm.set_use_rule_sets(use_rule_sets);
  // A failure while loading the template and one while parsing the input both come back with the
  // same "! " prefix, so one expected string covers either stage. An empty result means that both
  // stages succeeded and no record was saved.
  if (platform::Status status = fsm.ParseString(tmpl); !status.ok()) {
    return "! " + status.message();
  }
  ParserOutput parser;
  if (platform::Status status = parser.ParseTextString(input, fsm, true); !status.ok()) {
    return "! " + status.message();
  }
  return testing::RecordsText(parser.Dict());
}

// Both expected texts are in runTemplate's form, so a case can pair an error in one mode with
// records in the other.
struct Case {
  const char* what;
  std::string tmpl, input, by_default, under_compat;
};

// Runs each case four times: by default and under compat, each with rule sets on and off. Rule
// sets must never change the result, so both settings share one expected text.
void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (bool sets : {true, false}) {
      EXPECT_EQ(runTemplate(c.tmpl, c.input, false, sets), c.by_default) << c.what;
      EXPECT_EQ(runTemplate(c.tmpl, c.input, true, sets), c.under_compat) << c.what;
    }
  }
}

TEST(Compat, Expressions) {
  // In the lookaround case "xa=2;" fails at the line start and "a=4" lacks the ";" the lookahead
  // wants, leaving A=1 and B=3. The backreference is \2 because the Value's own parentheses are
  // group 1. For "{,2}" the modes pick opposite lines: by default it is literal text and matches
  // "x{,2}y", under compat it is a count and matches "xy". In the last case U+00A0 belongs to A by
  // default, but is white space under compat and falls to \s*.
  runCases({
      {"lookbehind and lookahead on PCRE2, next to rules on RE2",
       "Value A (\\S+)\nValue B (\\d+)\n\nStart\n  ^(?<!x)a=${A}(?=;) -> Record\n"
       "  ^b=${B} -> Record\n",
       "a=1;\nxa=2;\nb=3\na=4\n",
       "! Line 5: Invalid regular expression '^(?<!x)a=(?P<A>\\S+)(?=;)'. Error: 'error parsing "
       "regexp: invalid or unsupported Perl syntax: `(?<`'",
       "{A=1,B=} {A=,B=3}"},
      {"a backreference in a Value",
       "Value A ((\\w)\\2)\n\nStart\n  ^${A} -> Record\n", "aab\nxy\n",
       "! Line 1: Invalid regular expression '((\\w)\\2)'. Error: 'error parsing regexp: invalid "
       "escape sequence: `\\2`'",
       "{A=aa}"},
      {"a repeat count over 1000", "Value A (a{1001})\n\nStart\n  ^${A} -> Record\n",
       std::string(1001, 'a') + "\n",
       "! Line 1: Invalid regular expression '(a{1001})'. Error: 'error parsing regexp: invalid "
       "repeat count: `{1001}`'",
       "{A=" + std::string(1001, 'a') + "}"},
      {"{,n} is {0,n}", "Value A (x{,2}y)\n\nStart\n  ^${A} -> Record\n", "xy\nx{,2}y\n",
       "{A=x{,2}y}", "{A=xy}"},
      {"Unicode white space, digits and letters",
       "Value A (\\d+)\nValue B (\\w+)\n\nStart\n  ^${A}\\s${B}$$ -> Record\n",
       "\xd9\xa3\xd9\xa4\xc2\xa0\xd0\xb6\xd0\xb8\n12 ab\n", "{A=12,B=ab}",
       "{A=\xd9\xa3\xd9\xa4,B=\xd0\xb6\xd0\xb8} {A=12,B=ab}"},
      {"\\S in a bracket expression goes to PCRE2 with Unicode classes",
       "Value A ([\\S]+)\n\nStart\n  ^${A}\\s*$$ -> Record\n", "ab\xc2\xa0\n",
       "{A=ab\xc2\xa0}", "{A=ab}"},
  });
}

TEST(Compat, RuleExpansionAndValueCheck) {
  // By default a reference that does not resolve gives no records and no error; under compat it is
  // an error naming the template line. "$XY" shows the difference in name length: by default it is
  // X followed by a literal "Y", so "1Y" gives X=1.
  runCases({
      {"{${X} and }} mean what they say",
       "Value X (\\d+)\n\nStart\n  ^a={${X}}} -> Record\n", "a={12}}\n", "",
       "{X=12}"},
      {"a reference to no Value", "Value X (\\d+)\n\nStart\n  ^${Y} -> Record\n", "1\n", "",
       "! Line 4: no Value named 'Y'"},
      {"$NAME is the longest name", "Value X (\\d+)\n\nStart\n  ^$XY -> Record\n", "1Y\n",
       "{X=1}", "! Line 4: no Value named 'XY'"},
      {"parentheses in bracket expressions",
       "Value X ([\\w\\s\\(\\)]+)\n\nStart\n  ^${X}$$ -> Record\n", "a (b)\n",
       "! 1 Line: Value '([\\w\\s\\(\\)]+)' must be contained within a '()' pair.",
       "{X=a (b)}"},
  });
}

TEST(Compat, RecordRules) {
  // In the first case line "n=a" matches without L's group, which adds null under compat, and "l="
  // adds an empty string; by default neither is added. N ends empty in both modes because the last
  // line matched the other branch. In the first Fillup case "t=7" arrives after both records were
  // saved, and the record at the end lacks the Required N, so only filling at capture time can
  // reach them. In the second, "t=2" fills c and stops at b, which already holds 1.
  runCases({
      {"a List Value whose group took no part gets null; an empty capture \"\"",
       "Value List L (\\d*)\nValue N (\\w)\n\nStart\n  ^n=${N}|l=${L}\n", "l=1\nn=a\nl=\n",
       "{L=[1],N=}", "{L=[1,null,],N=}"},
      {"a List map Value's inner group that took no part is null",
       "Value List M ((?P<a>\\d)?-(?P<b>\\w)?)\n\nStart\n  ^${M}\n", "1-\n-x\n",
       "{M=[{a:1,b:},{a:,b:x}]}", "{M=[{a:1,b:null},{a:null,b:x}]}"},
      {"a Filldown Value takes the empty capture",
       "Value Filldown F (\\w*)\nValue R (\\d)\n\nStart\n  ^f=${F}\n  ^r=${R} -> Record\n",
       "f=x\nr=1\nf=\nr=2\n", "{F=x,R=1} {F=x,R=2}", "{F=x,R=1} {F=,R=2}"},
      {"Fillup at capture time, with no record at the end",
       "Value Fillup T (\\d+)\nValue Required N (\\w+)\n\nStart\n  ^n=${N} -> Record\n"
       "  ^t=${T}\n",
       "n=a\nn=b\nt=7\n", "{N=a,T=} {N=b,T=}", "{N=a,T=7} {N=b,T=7}"},
      {"Fillup stops at the first record that holds a value",
       "Value Fillup T (\\d+)\nValue N (\\w)\n\nStart\n  ^n=${N} -> Record\n  ^t=${T}\n"
       "  ^x -> EOF\n\nEOF\n",
       "n=a\nt=1\nn=b\nn=c\nt=2\nx\n", "{N=a,T=1} {N=b,T=1} {N=c,T=}",
       "{N=a,T=1} {N=b,T=1} {N=c,T=2}"},
      // The implicit record at the end, too.
      {"a record of remembered Filldown values alone is saved",
       "Value Filldown F (\\w+)\nValue R (\\d)\n\nStart\n  ^f=${F}\n  ^r=${R} -> Record\n"
       "  ^e -> Record\n",
       "f=x\nr=1\ne\n", "{F=x,R=1}", "{F=x,R=1} {F=x,R=} {F=x,R=}"},
      {"a refused record still clears the Values",
       "Value Required N (\\w+)\nValue P (\\d)\n\nStart\n  ^p=${P} -> Record\n"
       "  ^n=${N} -> Record\n",
       "p=1\nn=a\n", "{N=a,P=1}", "{N=a,P=}"},
  });
}

TEST(Compat, MatchLimitIsAnErrorNamingTheRule) {
  // The lookahead keeps the rule on PCRE2, which backtracks. The nested repeats can split 40
  // letters in exponentially many ways, and none succeeds because no "x" follows.
  const std::string tmpl =
      "Value A (\\w+)\n\nStart\n  ^ok\n  ^(a+)+(?=x)$$ -> Record\n";
  // The expected text has 46 characters, so the cut at 70 still compares the message whole.
  EXPECT_EQ(runTemplate(tmpl, "ok\n" + std::string(40, 'a') + "b\n", true).substr(0, 70),
            "! Line 5: match limit exceeded on input line 2");
}

TEST(Compat, MatchLimitForTheWholeInputIsAnErrorNamingTheRuleAndLine) {
  // Each "a...ab" line takes the rule tens of thousands of steps: more than a
  // line's trial, well within its own limit. Sixteen such lines are allowed.
  const std::string tmpl =
      "Value A (\\w+)\n\nStart\n  ^ok\n  ^(a+)+(?=x)$$ -> Record\n";
  const std::string costly = std::string(16, 'a') + "b\n";
  std::string input = "ok\n";
  for (int i = 0; i < 16; ++i) input += costly + "ok\n";
  EXPECT_EQ(runTemplate(tmpl, input, true), "");
  EXPECT_EQ(runTemplate(tmpl, input + costly, true),
            "! Line 5: match limit for the whole input exceeded on input line 34");
}

}  // namespace
}  // namespace textfsm
