/*
 * Checks the abbreviation expander, the platform name, and the index reader with its lookup. The
 * reader is run on text held in strings, with "t/index" serving only as the path in messages. One
 * well-formed index is parsed once and asked many questions, while each broken one is parsed
 * afresh and its message compared in full.
 */
#include "quadrel/index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quadrel {
namespace {

// The cases cover nesting, several abbreviations in one command and texts that must come out
// unchanged. In "a[[]]b" no letters means no groups, so only "ab" remains.
TEST(ExpandCompletion, AbbreviationsBecomeNestedOptionalGroups) {
  const struct {
    std::string command, expanded;
  } cases[] = {
      {"abc[[xyz]]", "abc(x(y(z)?)?)?"},
      {"sh[[ow]] ip int[[erface]] br[[ief]]", "sh(o(w)?)? ip int(e(r(f(a(c(e)?)?)?)?)?)? br(i(e(f)?)?)?"},
      {"show version", "show version"},
      {"a[[]]b", "ab"},
      {"x[[\xc3\xa9t]]", "x(\xc3\xa9(t)?)?"},  // a character, not a byte, per group
      {"a[[b", "a[[b"},                         // no closing "]]": left alone
      {"(?:ru[[n]]|ob)", "(?:ru(n)?|ob)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandCompletion(c.command), c.expanded) << c.command;
}

TEST(IndexPlatform, VendorAndOsLowerCasedAndJoined) {
  EXPECT_EQ(IndexPlatform("Cisco", "IOS"), "cisco_ios");
  EXPECT_EQ(IndexPlatform("Eltex", ""), "eltex");
}

const char kIndex[] =
    "# comment\n"
    "   # indented comment\n"
    "\n"
    "Template, Hostname, Platform, Command\n"
    "\n"
    "cisco_ios_show_ip_interface_brief.textfsm, .*, cisco_ios, sh[[ow]] ip int[[erface]] br[[ief]]\r\n"
    "cisco_ios_show_ip_route.textfsm,.*,cisco_ios,sh[[ow]] ip ro[[ute]]\n"
    "cisco_ios_show_module.textfsm:cisco_ios_show_module_status.textfsm, .*, cisco_ios, sh[[ow]] mod[[ule]]\n"
    "cisco_ios_show_ip_any.textfsm, .*, cisco_ios, sh[[ow]] ip\n"
    "eltex_show_version.textfsm, .*, eltex, sh[[ow]] ver[[sion]]\n"
    "generic_show.textfsm, .*, cisco_(ios|xr), show\n"
    "lookahead.textfsm, .*, zyx, dis[[play]] int[[erface]](?! brief)\n";

// For "s ip" the lookup fails because the optional part of "sh[[ow]]" starts after "sh", and the
// "cisco_(ios|xr)" row wants the full "show".
TEST(TemplateIndex, FindsTheFirstMatchingRow) {
  auto index = TemplateIndex::Parse(kIndex, "t/index");
  ASSERT_TRUE(index.ok()) << index.message();
  ASSERT_EQ(index->rows().size(), 7u);
  const struct {
    std::string platform, command;
    std::vector<std::string> templates;  // empty: no row
    int line;
  } cases[] = {
      {"cisco_ios", "sh ip int br", {"cisco_ios_show_ip_interface_brief.textfsm"}, 6},
      {"cisco_ios", "show ip interface brief", {"cisco_ios_show_ip_interface_brief.textfsm"}, 6},
      {"cisco_ios", "sh ip ro", {"cisco_ios_show_ip_route.textfsm"}, 7},
      // Matched from the start only: the rest of the command may follow.
      {"cisco_ios", "sh ip route vrf x", {"cisco_ios_show_ip_route.textfsm"}, 7},
      // "sh ip int bx" is not the first row's; the later, wider row takes it.
      {"cisco_ios", "sh ip int bx", {"cisco_ios_show_ip_any.textfsm"}, 9},
      {"cisco_ios", "sh mod",
       {"cisco_ios_show_module.textfsm", "cisco_ios_show_module_status.textfsm"}, 8},
      {"eltex", "show version", {"eltex_show_version.textfsm"}, 10},
      {"cisco_xr", "show x", {"generic_show.textfsm"}, 11},
      {"cisco_ios", "s ip", {}, 0},
      {"juniper_junos", "show", {}, 0},
      // The platform column is matched from the start, like the command.
      {"xcisco_ios", "show", {}, 0},
      // An expression RE2 lacks the means for runs on the backtracking side.
      {"zyx", "dis int status", {"lookahead.textfsm"}, 12},
      {"zyx", "dis int brief", {}, 0},
  };
  for (const auto& c : cases) {
    const IndexRow* row = index->Find(c.platform, c.command);
    // An empty list means that no row may match, and then the line of the case is not looked at.
    if (c.templates.empty()) {
      EXPECT_EQ(row, nullptr) << c.command;
      continue;
    }
    // Stops the test at a missing row, since the next lines dereference it.
    ASSERT_NE(row, nullptr) << c.command;
    EXPECT_EQ(row->templates, c.templates) << c.command;
    EXPECT_EQ(row->line, c.line) << c.command;
  }
}

// The case with "p(" and then "c(" on the following line shows that reading stops at the first bad
// row. The Command message quotes the expanded expression, since that is the one compiled.
TEST(TemplateIndex, BrokenIndexNamesItsFirstBadLine) {
  const std::string header = "# c\nTemplate, Hostname, Platform, Command\n";
  const struct {
    std::string text, error;
  } cases[] = {
      {"", "t/index: no header line \"Template, Hostname, Platform, Command\""},
      {"# only comments\n\n", "t/index: no header line \"Template, Hostname, Platform, Command\""},
      {"a.textfsm, .*, p, c\n",
       "t/index:1: expected the header line \"Template, Hostname, Platform, Command\""},
      {"Template, Platform, Command\n",
       "t/index:1: expected the header line \"Template, Hostname, Platform, Command\""},
      {header + "a.textfsm, .*, p\n", "t/index:3: expected 4 comma-separated columns, found 3"},
      {header + "a.textfsm, .*, p, c\nb.textfsm, .*, p, c, d\n",
       "t/index:4: expected 4 comma-separated columns, found 5"},
      {header + "a.textfsm, .*, p(, c\nb.textfsm, .*, p, c(\n",
       "t/index:3: bad Platform expression \"p(\": error parsing regexp: missing closing ): `p(`"},
      {header + "a.textfsm, .*, p, sh[[ow]] (x\n",
       "t/index:3: bad Command expression \"sh(o(w)?)? (x\": error parsing regexp: missing "
       "closing ): `sh(o(w)?)? (x`"},
      {header + "a.textfsm, *, p, c\n",
       "t/index:3: bad Hostname expression \"*\": error parsing regexp: missing argument to "
       "repetition operator: `*`"},
      {header + "a.textfsm::b.textfsm, .*, p, c\n",
       "t/index:3: empty template name in \"a.textfsm::b.textfsm\""},
  };
  for (const auto& c : cases) {
    auto index = TemplateIndex::Parse(c.text, "t/index");
    ASSERT_FALSE(index.ok()) << c.text;
    EXPECT_EQ(index.message(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace quadrel
