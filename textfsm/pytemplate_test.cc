/*
 * Checks reference expansion in two ways: against tables of match parts with the exact text or
 * error expected, and against the LegacyExpander helpers on random and long texts. The first tests
 * call ExecutePythonTemplate; the later ones build a ReferenceExpander, so that one set of Values
 * serves many texts and both rule sets can run. resultText turns a result or an error into one
 * string, which lets the comparisons cover failures as well as successes. The random tests use
 * fixed seeds, so a mismatch comes back on the next run.
 */
#include "textfsm/pytemplate.h"

#include <gtest/gtest.h>

#include <random>

#include "textfsm/testing/legacy_expander.h"

namespace textfsm {
namespace {

// Text that only resembles a reference, such as "\\d{2}" or an unknown "$UNDEFINED", must come
// back unchanged, while "${NAME.b}" also drops what follows it: "^a ${NAME.b} c" leaves "^a ".
TEST(ExecutePythonTemplateTest, Expansions) {
  const std::map<std::string, std::string> vars = {
      {"NAME", "(?P<NAME>\\S+)"}, {"IP", "(?P<IP>\\d+)"}, {"IPV6", "(?P<IPV6>\\w+)"}};
  // Used on the same "^$IPV6" as the full map: with IPV6 known the whole name is taken, with IP
  // alone the reference is "$IP" and "V6" stays as text.
  const std::map<std::string, std::string> only_ip = {{"IP", "(?P<IP>\\d+)"}};
  struct Case {
    std::string input;
    const std::map<std::string, std::string>* vars;
    std::string expanded;
  } cases[] = {
      {"^Interface ${NAME}", &vars, "^Interface (?P<NAME>\\S+)"},
      {"^Interface $NAME\\s+", &vars, "^Interface (?P<NAME>\\S+)\\s+"},
      {"^Done$$", &vars, "^Done$"},
      {"^$IPV6", &vars, "^(?P<IPV6>\\w+)"},
      {"^$IPV6", &only_ip, "^(?P<IP>\\d+)V6"},
      {"$$NAME", &vars, "$(?P<NAME>\\S+)"},
      {"^${UNDEFINED}", &vars, "^<no value>"},
      {"^$UNDEFINED", &vars, "^$UNDEFINED"},
      {"^\\d{2}", &vars, "^\\d{2}"},
      {"^a{{b", &vars, "^a{{b"},
      {"^a}}b", &vars, "^a}}b"},
      {"^{{}}", &vars, "^{{{{\"}}\"}}"},
      {"^{{{", &vars, "^{{{"},
      {"^a ${NAME.b} c", &vars, "^a "},
      {"${NAME}${IP}", &vars, "(?P<NAME>\\S+)(?P<IP>\\d+)"},
  };
  for (const Case& c : cases) {
    auto expanded = ExecutePythonTemplate(c.input, *c.vars);
    ASSERT_TRUE(expanded.ok()) << c.input << ": " << expanded.message();
    EXPECT_EQ(*expanded, c.expanded) << c.input;
  }
}

// Three kinds of failure: in "${a b}" a second word follows the name, "{}}" has a single "{"
// before two "}", and "1a" and "-" cannot begin a name.
TEST(ExecutePythonTemplateTest, RendererErrors) {
  const std::map<std::string, std::string> vars = {{"NAME", "(?P<NAME>\\S+)"}};
  struct Case {
    std::string input;
    std::string error;
  } cases[] = {
      {"^Foo ${a b}", "template: test:1: unexpected \"b\" in operand"},
      {"^{}}", "template: test:1: unexpected \"{\" in command"},
      {"^${1a}", "template: test:1: bad field reference in command"},
      {"^${-}", "template: test:1: bad field reference in command"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExecutePythonTemplate(c.input, vars).message(), c.error) << c.input;
  }
}

TEST(ExecutePythonTemplateTest, NamesWithPatternSyntax) {
  // A name is pattern text in a bare reference: "A.C" also matches "$ABC".
  const std::map<std::string, std::string> dotted = {{"A.C", "(?P<A.C>x)"}};
  // The pattern takes "ABC", and that matched text is then looked up as a field. No Value is
  // called ABC, so the result is "<no value>" and not the group of A.C.
  auto expanded = ExecutePythonTemplate("^$ABC", dotted);
  ASSERT_TRUE(expanded.ok()) << expanded.message();
  EXPECT_EQ(*expanded, "^<no value>");
  // Word names next to a pattern name keep the order of replacing: longest
  // name first, the pattern taking what it matches.
  const std::map<std::string, std::string> mixed = {
      {"A.C", "(?P<A.C>x)"}, {"AB", "(?P<AB>y)"}, {"A", "(?P<A>z)"}};
  // Names are tried in the order A.C, AB, A. At "$ABC" the pattern wins; at "$AB" the third
  // character is a space and not "C", so AB is next; "$A" and "$AX" fit neither of these and fall
  // to A, which leaves the "X" behind.
  expanded = ExecutePythonTemplate("^$ABC $AB $A $AX", mixed);
  ASSERT_TRUE(expanded.ok()) << expanded.message();
  EXPECT_EQ(*expanded, "^<no value> (?P<AB>y) (?P<A>z) (?P<A>z)X");
  const std::map<std::string, std::string> words = {{"AB", "(?P<AB>y)"}, {"A", "(?P<A>z)"}};
  expanded = ExecutePythonTemplate("^$ABC $AB $A $AX $$A", words);
  ASSERT_TRUE(expanded.ok()) << expanded.message();
  EXPECT_EQ(*expanded, "^(?P<AB>y)C (?P<AB>y) (?P<A>z) (?P<A>z)X $(?P<A>z)");
  // A name that does not compile as a pattern fails the expansion, no crash.
  const std::map<std::string, std::string> broken = {{"A(", "(?P<A(>x)"}};
  // The name goes unescaped into a group after an escaped "$", so its own "(" is left open, and
  // the error quotes the pattern built that way.
  EXPECT_EQ(ExecutePythonTemplate("^$A", broken).message(),
            "Invalid Value name 'A(' in a reference: error parsing regexp: missing closing ): "
            "`\\$(A()`");
}

TEST(ExecutePythonTemplateTest, ExpansionHasASizeLimit) {
  // The group is 6 bytes of "(?P<X>", 1000 of "a" and the closing ")", 1007 in all, so a hundred
  // references expand to 100700 bytes.
  const std::map<std::string, std::string> vars = {{"X", "(?P<X>" + std::string(1000, 'a') + ")"}};
  for (ReferenceRules rules : {ReferenceRules::kTemplate, ReferenceRules::kCompat}) {
    ReferenceExpander expander(vars, rules);
    std::string refs;
    for (int i = 0; i < 100; ++i) refs += "${X}";
    // A result of exactly max_size bytes passes; the check below allows one byte less and must
    // fail, quoting the match part as written and not as expanded.
    auto fits = expander.Expand(refs, 3, 100 * 1007);
    ASSERT_TRUE(fits.ok()) << fits.message();
    EXPECT_EQ(fits->size(), 100u * 1007);
    EXPECT_EQ(expander.Expand(refs, 3, 100 * 1007 - 1).message(),
              "Line 3: Invalid regular expression '" + refs +
                  "'. Error: 'expanded expression longer than 100699 bytes'");
    // Every other error of the text comes first.
    EXPECT_EQ(expander.Expand(refs + "${a b}", 3, 1).message(),
              rules == ReferenceRules::kTemplate ? "template: test:1: unexpected \"b\" in operand"
                                                 : "Line 3: no Value named 'a b'");
  }
  // A result that ends at a chained field is measured where it ends.
  ReferenceExpander expander(vars);
  // Only the first "${X}" counts, 1007 bytes and just within the limit; with the third reference
  // it would be 2014.
  EXPECT_TRUE(expander.Expand("${X}${X.Y}${X}", 3, 1007).ok());
}

// The "! " mark keeps an error apart from an expansion with the same text, and makes one string
// comparison enough for either outcome.
std::string resultText(const platform::Result<std::string>& result) {
  return result.ok() ? *result : "! " + result.message();
}

// Both rules over match parts that stress the scanner, with the Values X,
// XY and A_1: errors are "! " and their text.
TEST(ReferenceExpanderTest, BothRules) {
  const std::map<std::string, std::string> vars = {
      {"X", "(?P<X>x)"}, {"XY", "(?P<XY>y)"}, {"A_1", "(?P<A_1>a)"}};
  const ReferenceExpander by_default(vars);
  const ReferenceExpander compat(vars, ReferenceRules::kCompat);
  // The runs of "$" show where the rules part. For "$$$$X" the default gives the last "$" to the
  // reference and turns the three before it into "$$", while compat pairs all four into "$$" and
  // leaves "X" as text. With "$$$X" both reach "$" and the group of X.
  const struct {
    std::string match, by_default, compat;
  } cases[] = {
      {"$", "$", "$"},
      {"$$", "$", "$"},
      {"$$$", "$$", "$$"},
      {"$$$$", "$$", "$$"},
      {"a$", "a$", "a$"},
      {"$ X", "$ X", "$ X"},
      {"${", "${", "${"},
      {"${}", "${}", "! Line 7: no Value named ''"},
      {"${X}", "(?P<X>x)", "(?P<X>x)"},
      {"$1", "$1", "! Line 7: no Value named '1'"},
      {"$X_x", "(?P<X>x)_x", "! Line 7: no Value named 'X_x'"},
      {"$XY", "(?P<XY>y)", "(?P<XY>y)"},
      {"$XYZ", "(?P<XY>y)Z", "! Line 7: no Value named 'XYZ'"},
      {"$X$XY", "(?P<X>x)(?P<XY>y)", "(?P<X>x)(?P<XY>y)"},
      {"$A_1-$X.", "(?P<A_1>a)-(?P<X>x).", "(?P<A_1>a)-(?P<X>x)."},
      {"${X}${XY}", "(?P<X>x)(?P<XY>y)", "(?P<X>x)(?P<XY>y)"},
      {"{{", "{{", "{{"},
      {"}}", "}}", "}}"},
      {"{{}}", "{{{{\"}}\"}}", "{{}}"},
      {"{{}}}", "{{{{\"}}\"}}}", "{{}}}"},
      {"{{{{}}}}", "{{{{{{\"}}}}\"}}", "{{{{}}}}"},
      {"{}}", "! template: test:1: unexpected \"{\" in command", "{}}"},
      {"{{{}}", "! template: test:1: unexpected \"{\" in command", "{{{}}"},
      {"{{{", "{{{", "{{{"},
      {"}}}", "}}}", "}}}"},
      {"{}", "{}", "{}"},
      {"{{.X}}", "{{.X}}", "{{.X}}"},
      {"{{\"a\"}}", "{{\"a\"}}", "{{\"a\"}}"},
      {"{{X}}", "{{X}}", "{{X}}"},
      {"{${X}", "! template: test:1: unexpected \"{\" in command", "{(?P<X>x)"},
      {"{$X", "! template: test:1: unexpected \"{\" in command", "{(?P<X>x)"},
      {"{{$X", "{{(?P<X>x)", "{{(?P<X>x)"},
      {"{{{$X", "! template: test:1: unexpected \"{\" in command", "{{{(?P<X>x)"},
      {"{$$X", "{$(?P<X>x)", "{$X"},
      {"{$Y", "{$Y", "! Line 7: no Value named 'Y'"},
      {"${X}}", "${X}}", "(?P<X>x)}"},
      {"${X}}}", "${X}}}", "(?P<X>x)}}"},
      {"${X}{", "(?P<X>x){", "(?P<X>x){"},
      {"${{X}}", "${{X}}", "! Line 7: no Value named '{X'"},
      {"${X Y}", "! template: test:1: unexpected \"Y\" in operand", "! Line 7: no Value named 'X Y'"},
      {"${X.Y}", "", "! Line 7: no Value named 'X.Y'"},
      {"${X.}", "! template: test:1: bad field reference in command", "! Line 7: no Value named 'X.'"},
      {"${.X}", "! template: test:1: bad field reference in command", "! Line 7: no Value named '.X'"},
      {"${ X}", "! template: test:1: bad field reference in command", "! Line 7: no Value named ' X'"},
      {"${X }", "(?P<X>x)", "! Line 7: no Value named 'X '"},
      {"${X	}", "(?P<X>x)", "! Line 7: no Value named 'X	'"},
      {"${1a}", "! template: test:1: bad field reference in command", "! Line 7: no Value named '1a'"},
      {"${\"X\"}", "! template: test:1: bad field reference in command", "! Line 7: no Value named '\"X\"'"},
      {"${X\\}", "! template: test:1: unexpected \"\\\" in operand", "! Line 7: no Value named 'X\\'"},
      {"\\$X", "\\(?P<X>x)", "\\(?P<X>x)"},
      {"\\${X}", "\\(?P<X>x)", "\\(?P<X>x)"},
      {"$${X}", "$(?P<X>x)", "${X}"},
      {"$$X", "$(?P<X>x)", "$X"},
      {"$$$X", "$(?P<X>x)", "$(?P<X>x)"},
      {"$$$$X", "$$(?P<X>x)", "$$X"},
      {"${$X}", "! template: test:1: unexpected \"{\" in command", "! Line 7: no Value named '$X'"},
      {"${X$}", "${X$}", "! Line 7: no Value named 'X$'"},
      {"${UNKNOWN}", "<no value>", "! Line 7: no Value named 'UNKNOWN'"},
      {"$UNKNOWN", "$UNKNOWN", "! Line 7: no Value named 'UNKNOWN'"},
      {"${é}", "<no value>", "! Line 7: no Value named 'é'"},
      {"${X.Y} ${a b}", "! template: test:1: unexpected \"b\" in operand", "! Line 7: no Value named 'X.Y'"},
      {"${X.Y}{}}", "! template: test:1: unexpected \"{\" in command", "! Line 7: no Value named 'X.Y'"},
      {"${a b}${X.Y}", "! template: test:1: unexpected \"b\" in operand", "! Line 7: no Value named 'a b'"},
      {"${X.Y.Z}", "", "! Line 7: no Value named 'X.Y.Z'"},
      {"${X.1}", "! template: test:1: bad field reference in command", "! Line 7: no Value named 'X.1'"},
      {"${X.Y Z}", "! template: test:1: unexpected \"Z\" in operand", "! Line 7: no Value named 'X.Y Z'"},
      {"${X-Y}", "! template: test:1: unexpected \"-\" in operand", "! Line 7: no Value named 'X-Y'"},
      {"{{\"}}", "{{\"}}", "{{\"}}"},
      {"\"}}\"}}", "\"}}\"}}", "\"}}\"}}"},
      {"{{\"{{\"", "{{\"{{\"", "{{\"{{\""},
      {"${X}\\}}", "(?P<X>x)\\}}", "(?P<X>x)\\}}"},
      {"^a={${X}}}", "^a={${X}}}", "^a={(?P<X>x)}}"},
      {"x{2}${X}{,3}", "x{2}(?P<X>x){,3}", "x{2}(?P<X>x){,3}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(resultText(by_default.Expand(c.match, 7)), c.by_default) << c.match;
    EXPECT_EQ(resultText(compat.Expand(c.match, 7)), c.compat) << c.match;
  }
}

// The scanner against the rewrite-and-render it replaces (and the direct
// substitution of the compatibility rules), on random texts of the
// syntax's own characters, and on long ones.
TEST(ReferenceExpanderTest, SameAsRewritingAndRendering) {
  const std::map<std::string, std::string> vars = {
      {"X", "(?P<X>x)"}, {"XY", "(?P<XY>y)"}, {"A_1", "(?P<A_1>a)"}};
  const ReferenceExpander by_default(vars);
  const ReferenceExpander compat(vars, ReferenceRules::kCompat);
  const testing::LegacyExpander legacy(vars);
  // An ASSERT in a lambda leaves only the lambda: a mismatch under the default rules skips the
  // compat comparison for that text, and the loops below carry on with the next one.
  const auto check = [&](const std::string& match) {
    ASSERT_EQ(resultText(by_default.Expand(match, 7)), resultText(legacy.Expand(match))) << match;
    ASSERT_EQ(resultText(compat.Expand(match, 7)),
              resultText(testing::LegacyExpandReferences(match, vars, 7)))
        << match;
  };
  // Syntax characters are repeated so that they come up more often: 7 of the 18 bytes are "$", "{"
  // or "}". Nothing here can complete the UTF-8 lead byte 0xC3, so invalid UTF-8 is covered too.
  const std::string alphabet = "${}{}$$XYA_1. \"\\\t\xc3";
  std::mt19937 random(27);
  for (int n = 0; n < 200000; ++n) {
    // Lengths run from 0 to 13, so the empty text is drawn as well; the spaces are placeholders
    // that the next line overwrites.
    std::string match(random() % 14, ' ');
    for (char& c : match) c = alphabet[random() % alphabet.size()];
    check(match);
  }
  // The "a" after each copy keeps neighbouring runs apart: without it, 2000 times "$$" would be
  // one run of 4000 "$". It also makes "$Xa" an unknown name for compat.
  for (const std::string piece : {"${X}", "$X", "{{", "}}", "$$", "{{}}", "${X.Y}"}) {
    std::string match;
    for (int i = 0; i < 2000; ++i) match += piece + "a";
    check(match);
  }
}

// Names that are not words, where the scanner agrees with the rewriting: a
// pattern whose match takes in no "}}" and no reference of a longer name,
// and one that matches an empty name.
TEST(ReferenceExpanderTest, NonWordNamesAsBefore) {
  const std::map<std::string, std::string> dotted = {
      {"A.C", "(?P<A.C>x)"}, {"AB", "(?P<AB>y)"}, {"A", "(?P<A>z)"}, {"\xc3\xa9", "(?P<e>e)"}};
  const std::map<std::string, std::string> starred = {{"x*", "(?P<x*>x)"}, {"X", "(?P<X>y)"}};
  for (const auto* vars : {&dotted, &starred}) {
    const ReferenceExpander expander(*vars);
    const testing::LegacyExpander legacy(*vars);
    // The two bytes of the name "\xc3\xa9" are drawn one at a time, so texts can hold it whole,
    // halved or reversed.
    const std::string alphabet = "$${}ABCxX .\xc3\xa9";
    // Seeded inside the loop, so both maps are tried on the same 50000 texts.
    std::mt19937 random(27);
    for (int n = 0; n < 50000; ++n) {
      std::string match(random() % 10, ' ');
      for (char& c : match) c = alphabet[random() % alphabet.size()];
      // This ASSERT stands in the test body itself, so the first mismatch ends the whole test.
      ASSERT_EQ(resultText(expander.Expand(match, 7)), resultText(legacy.Expand(match))) << match;
    }
  }
}

}  // namespace
}  // namespace textfsm
