/*
 * Checks the rewriting of references in a rule and the rendering that follows, through
 * ExecutePythonTemplate and, for the size limit, through a ReferenceExpander used twice. Variable
 * maps pair a name with the named group that replaces it. Expected texts pin down odd results as
 * well as plain ones, since a rule's final pattern depends on them.
 */
#include "textfsm/pytemplate.h"

#include <gtest/gtest.h>

namespace textfsm {
namespace {

TEST(ExecutePythonTemplateTest, Expansions) {
  const std::map<std::string, std::string> vars = {
      {"NAME", "(?P<NAME>\\S+)"}, {"IP", "(?P<IP>\\d+)"}, {"IPV6", "(?P<IPV6>\\w+)"}};
  // Without IPV6 in the map, the longest name that fits $IPV6 is IP, and V6 stays behind as
  // literal text.
  const std::map<std::string, std::string> only_ip = {{"IP", "(?P<IP>\\d+)"}};
  struct Case {
    // For "^{{}}" the brace rewriting gives ^{{"{{{{"}}"}}"}}: one action that prints four opening
    // braces, then "}}"}} as plain text. For ${NAME.b} the chained field stops rendering without
    // an error, so " c" is lost.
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
    // Stops the test before the result is dereferenced, which needs a value.
    ASSERT_TRUE(expanded.ok()) << c.input << ": " << expanded.message();
    EXPECT_EQ(*expanded, c.expanded) << c.input;
  }
}

// Braces accept names that the renderer then refuses: ${a b} becomes {{.a b}}, where b follows a
// finished field. In "^{}}" the rewritten closing braces join the single brace to give ^{{{"}}"}},
// so the action begins with a brace.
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
  // The field is named after the matched text, ABC, which is not a key of the map; hence <no
  // value> instead of the group of A.C.
  auto expanded = ExecutePythonTemplate("^$ABC", dotted);
  ASSERT_TRUE(expanded.ok()) << expanded.message();
  EXPECT_EQ(*expanded, "^<no value>");
  // Word names next to a pattern name keep the order of replacing: longest
  // name first, the pattern taking what it matches.
  const std::map<std::string, std::string> mixed = {
      {"A.C", "(?P<A.C>x)"}, {"AB", "(?P<AB>y)"}, {"A", "(?P<A>z)"}};
  expanded = ExecutePythonTemplate("^$ABC $AB $A $AX", mixed);
  ASSERT_TRUE(expanded.ok()) << expanded.message();
  EXPECT_EQ(*expanded, "^<no value> (?P<AB>y) (?P<A>z) (?P<A>z)X");
  const std::map<std::string, std::string> words = {{"AB", "(?P<AB>y)"}, {"A", "(?P<A>z)"}};
  expanded = ExecutePythonTemplate("^$ABC $AB $A $AX $$A", words);
  ASSERT_TRUE(expanded.ok()) << expanded.message();
  EXPECT_EQ(*expanded, "^(?P<AB>y)C (?P<AB>y) (?P<A>z) (?P<A>z)X $(?P<A>z)");
  // A name that does not compile as a pattern fails the expansion, no crash.
  const std::map<std::string, std::string> broken = {{"A(", "(?P<A(>x)"}};
  // The pattern is compiled in the constructor, but its failure surfaces when a rule is expanded.
  EXPECT_EQ(ExecutePythonTemplate("^$A", broken).message(),
            "Invalid Value name 'A(' in a reference: error parsing regexp: missing closing ): "
            "`\\$(A()`");
}

TEST(ExecutePythonTemplateTest, ExpansionHasASizeLimit) {
  const std::map<std::string, std::string> vars = {{"X", "(?P<X>" + std::string(1000, 'a') + ")"}};
  ReferenceExpander expander(vars);
  std::string refs;
  for (int i = 0; i < 100; ++i) refs += "${X}";
  // The group is 6 + 1000 + 1 = 1007 bytes, so 100 references render to exactly the limit, which
  // is still allowed. One byte less leaves 1006 for the last group, and the whole expansion fails.
  auto fits = expander.Expand(refs, 100 * 1007);
  ASSERT_TRUE(fits.ok()) << fits.message();
  EXPECT_EQ(fits->size(), 100u * 1007);
  EXPECT_EQ(expander.Expand(refs, 100 * 1007 - 1).message(), ExpansionTooLong(100 * 1007 - 1));
  EXPECT_EQ(ExpansionTooLong(5), "expanded expression longer than 5 bytes");
}

}  // namespace
}  // namespace textfsm
