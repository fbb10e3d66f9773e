#include "textfsm/pytemplate.h"

#include <gtest/gtest.h>

namespace textfsm {
namespace {

TEST(ExecutePythonTemplateTest, Expansions) {
  const std::map<std::string, std::string> vars = {
      {"NAME", "(?P<NAME>\\S+)"}, {"IP", "(?P<IP>\\d+)"}, {"IPV6", "(?P<IPV6>\\w+)"}};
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
  auto expanded = ExecutePythonTemplate("^$ABC", dotted);
  ASSERT_TRUE(expanded.ok()) << expanded.message();
  EXPECT_EQ(*expanded, "^<no value>");
  // A name that does not compile as a pattern fails the expansion, no crash.
  const std::map<std::string, std::string> broken = {{"A(", "(?P<A(>x)"}};
  EXPECT_EQ(ExecutePythonTemplate("^$A", broken).message(),
            "Invalid Value name 'A(' in a reference: error parsing regexp: missing closing ): "
            "`\\$(A()`");
}

}  // namespace
}  // namespace textfsm
