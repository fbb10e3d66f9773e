/*
 * Feeds index text to TemplateIndex::Parse and checks either the exact error message or the rows
 * that Find then returns for a platform and a command. Parse has to succeed before a test goes on
 * to rows() or Find, so each use of the index follows an ok() assertion. Most tests write their
 * index inline and label it "t/index", a name that appears only in messages. The last one reads a
 * real index from disk and compares Find with a plain reference that compiles all rows and takes
 * the first match. The two free functions, which expand abbreviations and build platform names,
 * are checked on their own.
 */
#include "quadrel/index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "textfsm/expression.h"

namespace quadrel {
namespace {

// Each character inside the brackets opens a group that closes with ")?", and the groups nest, so
// a later character can match only after the ones before it: "abc(x(y(z)?)?)?" takes "abcx" and
// "abcxy" whole, but of "abcy" only "abc". Empty brackets vanish, and brackets may stand inside a
// larger expression.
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

// With an empty os the underscore is dropped as well, giving "eltex" and not "eltex_".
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
    "lookahead.textfsm, .*, zyx, dis[[play]] int[[erface]](?! brief)\n"
    // Plain words, some of them first, then expression syntax.
    "q.textfsm, .*, qq, ab?c\n"
    "alt.textfsm, .*, qq, xyz|ab[[cd]]\n"
    "grp.textfsm, .*, qq, sh[[ow]] (in[[terfaces]]|po)$\n"
    "cls.textfsm, .*, qq, w[(]|z\n"
    "dup.textfsm, .*, dd, sh[[ow]]ow\n";

TEST(TemplateIndex, FindsTheFirstMatchingRow) {
  auto index = TemplateIndex::Parse(kIndex, "t/index");
  ASSERT_TRUE(index.ok()) << index.message();
  // Of the 17 lines, two comments, two blank lines and the header yield no row, which leaves 12.
  ASSERT_EQ(index->rows().size(), 12u);
  const struct {
    std::string platform, command;
    std::vector<std::string> templates;  // empty: no row
    // Stays 0 where no row is expected, and is not compared then.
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
      {"qq", "ac", {"q.textfsm"}, 13},
      {"qq", "abc", {"q.textfsm"}, 13},
      {"qq", "abd", {"alt.textfsm"}, 14},
      {"qq", "xyz", {"alt.textfsm"}, 14},
      {"qq", "sh po", {"grp.textfsm"}, 15},
      {"qq", "show interf", {"grp.textfsm"}, 15},
      {"qq", "sh pox", {}, 0},
      // The "|" is outside the parentheses: "(" is in a class.
      {"qq", "z", {"cls.textfsm"}, 16},
      {"qq", "w(", {"cls.textfsm"}, 16},
      // An abbreviation may take fewer characters for the rest to follow.
      {"dd", "show", {"dup.textfsm"}, 17},
      {"dd", "shoow", {"dup.textfsm"}, 17},
      {"dd", "sho", {}, 0},
  };
  for (const auto& c : cases) {
    // Finding no row is a success that carries a null pointer, not an error, so the status is
    // asserted first and the pointer looked at afterwards.
    platform::Result<const IndexRow*> found = index->Find(c.platform, c.command);
    ASSERT_TRUE(found.ok()) << found.message();
    const IndexRow* row = *found;
    if (c.templates.empty()) {
      EXPECT_EQ(row, nullptr) << c.command;
      continue;
    }
    // ASSERT leaves the test on failure, which keeps the dereferences below from reaching a null
    // row.
    ASSERT_NE(row, nullptr) << c.command;
    EXPECT_EQ(row->templates(), c.templates) << c.command;
    EXPECT_EQ(row->line, c.line) << c.command;
  }
}

TEST(TemplateIndex, BrokenIndexNamesItsFirstBadLine) {
  const std::string header = "# c\nTemplate, Hostname, Platform, Command\n";
  // Where two rows are bad, only the earlier one is reported. A Command is quoted in its expanded
  // form, "sh(o(w)?)? (x" for "sh[[ow]] (x". The case with a zero byte gives its length, 14,
  // because a string built from the bare literal would end at that byte.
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
      // The whole file is checked, not just up to the row a lookup takes.
      {header + "a.textfsm, .*, p, c\nb.textfsm, .*, p, c(\n",
       "t/index:4: bad Command expression \"c(\": error parsing regexp: missing closing ): `c(`"},
      {header + "a.textfsm, .*, p, c\nb.textfsm, (?<=x, p, c\n",
       "t/index:4: bad Hostname expression \"(?<=x\": error parsing regexp: missing closing "
       "parenthesis: ``"},
      // A template is a file of the template directory.
      {header + "../../etc/passwd, .*, p, c\n",
       "t/index:3: template name \"../../etc/passwd\" is not a file name in the template "
       "directory"},
      {header + "a.textfsm:sub/b.textfsm, .*, p, c\n",
       "t/index:3: template name \"sub/b.textfsm\" is not a file name in the template directory"},
      {header + "..:a.textfsm, .*, p, c\n",
       "t/index:3: template name \"..\" is not a file name in the template directory"},
      {header + "., .*, p, c\n",
       "t/index:3: template name \".\" is not a file name in the template directory"},
      {header + std::string("a\0b, .*, p, c\n", 14),
       "t/index:3: template name \"" + std::string("a\0b", 3) +
           "\" is not a file name in the template directory"},
  };
  for (const auto& c : cases) {
    auto index = TemplateIndex::Parse(c.text, "t/index");
    ASSERT_FALSE(index.ok()) << c.text;
    // Compared in full, the regular expression library's own wording included, so a change in that
    // wording fails here too.
    EXPECT_EQ(index.message(), c.error) << c.text;
  }
}

TEST(TemplateIndex, NamesThatStayInTheDirectory) {
  // Dots are refused only when "." or ".." is the entire name; leading dots or dots inside a
  // longer name are fine. The ":" splits the column into three names, kept in order.
  auto index = TemplateIndex::Parse(
      "Template, Hostname, Platform, Command\n..a.textfsm:a..b:.c, .*, p, c\n", "t/index");
  ASSERT_TRUE(index.ok()) << index.message();
  // The parentheses around the vector are needed: the preprocessor would otherwise split the
  // macro's arguments at the commas inside the braces.
  EXPECT_EQ(index->rows()[0].templates(), (std::vector<std::string>{"..a.textfsm", "a..b", ".c"}));
}

// Rows are compiled only as a lookup reaches them: a row whose Platform
// does not match is never tried, and the first row tried that cannot be
// matched ends the lookup with its line.
TEST(TemplateIndex, RowsThatCannotBeMatchedAreErrorsWhenTried) {
  // Exponential for a backtracking engine (the lookahead puts it on PCRE2).
  const std::string runaway = "(?=a)(a|a)+\\d";
  auto index = TemplateIndex::Parse("Template, Hostname, Platform, Command\n"
                                    "run.textfsm, .*, other, " + runaway + "\n"
                                    "a.textfsm, .*, cisco_ios, a+b\n"
                                    "b.textfsm, .*, cisco_(ios|xr), " + runaway + "\n",
                                    "t/index");
  // The runaway expression is valid syntax, so Parse accepts it; its cost shows only when Find
  // matches with it.
  ASSERT_TRUE(index.ok()) << index.message();
  // "a+b" matches this at once. In the runaway expression each "a" can be taken by either branch,
  // so 40 of them allow 2^40 combinations, and all fail because no digit follows.
  const std::string command = std::string(40, 'a') + "b";
  const struct {
    std::string platform, error;
    int line;  // of the row found when there is no error
  } cases[] = {
      {"other", "t/index:2: match limit exceeded by the Command expression \"" + runaway + "\"", 0},
      {"cisco_ios", "", 3},
      {"cisco_xr", "t/index:4: match limit exceeded by the Command expression \"" + runaway + "\"",
       0},
  };
  for (const auto& c : cases) {
    platform::Result<const IndexRow*> found = index->Find(c.platform, command);
    // An empty error marks a case that must find a row.
    if (!c.error.empty()) {
      EXPECT_EQ(found.message(), c.error) << c.platform;
      continue;
    }
    ASSERT_TRUE(found.ok()) << found.message();
    ASSERT_NE(*found, nullptr);
    EXPECT_EQ((*found)->line, c.line);
  }
}

// An expression too large for RE2 is refused, and quoted in part.
TEST(TemplateIndex, HugeExpressions) {
  const std::string header = "Template, Hostname, Platform, Command\n";
  // Expansion turns each bracketed character into four, "(o" and ")?". The 200,000 letters thus
  // become 800,002 bytes with "sh", under the bound of 1,048,576, while 1,048,576 letters go far
  // past it. The dots stand in the Platform column, which is not expanded.
  const struct {
    std::string row, error_end;
  } cases[] = {
      {"a.textfsm, .*, p, sh[[" + std::string(1 << 20, 'o') + "]]",
       "...\": expression longer than 1048576 bytes"},
      // Under the size bound, but past what RE2 takes in.
      {"a.textfsm, .*, p, sh[[" + std::string(200'000, 'o') + "]]",
       "...\": error parsing regexp: expression too large: ``"},
      {"a.textfsm, .*, " + std::string(950'000, '.') + ", c",
       "...\": error parsing regexp: expression too large: ``"},
  };
  for (const auto& c : cases) {
    auto index = TemplateIndex::Parse(header + c.row + "\n", "t/index");
    ASSERT_FALSE(index.ok());
    // The expressions run to hundreds of thousands of bytes, so this bound fails if a message
    // quotes one whole.
    EXPECT_LT(index.message().size(), 1200u);
    EXPECT_EQ(index.message().substr(0, 12), "t/index:2: b");
    EXPECT_TRUE(index.message().ends_with(c.error_end)) << index.message().substr(900);
  }
}

// Over the collection's own index, a lookup finds the row that compiling
// every expression and trying each row in turn finds, for commands written
// out in full and abbreviated as far as the rows allow.
TEST(TemplateIndex, CollectionLookupsAgreeWithCompilingEveryRow) {
  // CORPUS_DIR has to be a string literal, since it is joined to the path by literal
  // concatenation.
  const std::string path = CORPUS_DIR "/ntc/ntc_templates/templates/index";
  std::ifstream file(path);
  if (!file) GTEST_SKIP() << "no corpus index at " << path;
  std::stringstream text;
  text << file.rdbuf();
  auto index = TemplateIndex::Parse(text.str(), path);
  ASSERT_TRUE(index.ok()) << index.message();

  // The reference's view of one row. The command keeps its "[[...]]" because the lookup texts are
  // later spelled from it; the compiled form is made from the expanded text.
  struct Row {
    int line;
    std::string platform, command;
    std::unique_ptr<textfsm::Expression> platform_re, command_re;
  };
  textfsm::Expression::Options options;
  options.allow_backtracking = true;
  std::vector<Row> rows;
  std::istringstream lines(text.str());
  int line_num = 0;
  bool header = false;
  for (std::string line; std::getline(lines, line);) {
    // Counted before comments and blanks are skipped, so that the numbers agree with
    // IndexRow::line.
    ++line_num;
    if (line.empty() || line[0] == '#') continue;
    if (!header) {
      header = true;
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream columns(line);
    for (std::string field; std::getline(columns, field, ',');) {
      // Only leading spaces are removed; a field of nothing but spaces has no such position and
      // becomes empty.
      const size_t start = field.find_first_not_of(' ');
      fields.push_back(start == std::string::npos ? "" : field.substr(start));
    }
    ASSERT_EQ(fields.size(), 4u) << line;
    Row row{line_num, fields[2], fields[3], textfsm::Expression::Compile(fields[2], options),
            textfsm::Expression::Compile(ExpandCompletion(fields[3]), options)};
    ASSERT_TRUE(row.platform_re->ok() && row.command_re->ok()) << line;
    rows.push_back(std::move(row));
  }
  // The reference and the index must hold the same number of rows before their answers are worth
  // comparing.
  ASSERT_EQ(rows.size(), index->rows().size());

  // Turns a Command column into text to look up: "sh[[ow]] ver[[sion]]" gives "show version" in
  // full and "sh ver" otherwise. Each pass removes one "[[", and the break ends the loop when no
  // "]]" follows. Other expression syntax stays in as plain characters, so the text need not match
  // its own row.
  const auto spelled = [](std::string command, bool in_full) {
    for (size_t open; (open = command.find("[[")) != std::string::npos;) {
      const size_t close = command.find("]]", open);
      if (close == std::string::npos) break;
      command.replace(open, close + 2 - open,
                      in_full ? command.substr(open + 2, close - open - 2) : "");
    }
    return command;
  };
  // For each platform looked up, one flag per row in the order of rows, so that the Platform
  // expressions run once per platform and not once per command.
  std::map<std::string, std::vector<bool>> platform_matches;
  int found = 0;
  // Every third row supplies a platform and command, but each lookup is still compared against all
  // rows.
  for (size_t r = 0; r < rows.size(); r += 3) {
    std::string platform = rows[r].platform;
    // A Platform with expression syntax is not a platform name, so a fixed plain name replaces it.
    if (platform.find_first_of("(.|") != std::string::npos) platform = "hp_procurve";
    // When the platform is already there, try_emplace leaves its flags alone and added is false;
    // filling them again would append a second set.
    auto [matches, added] = platform_matches.try_emplace(platform);
    if (added) {
      for (const Row& row : rows) {
        matches->second.push_back(row.platform_re->Matches(platform, true));
      }
    }
    for (const bool in_full : {true, false}) {
      const std::string command = spelled(rows[r].command, in_full);
      int expected = 0;
      // Stops at the first match, the rule Find follows. Line numbers start at 1, so 0 is free to
      // mean that no row matched.
      for (size_t i = 0; i < rows.size() && expected == 0; ++i) {
        if (matches->second[i] && rows[i].command_re->Matches(command, true)) {
          expected = rows[i].line;
        }
      }
      platform::Result<const IndexRow*> row = index->Find(platform, command);
      ASSERT_TRUE(row.ok()) << row.message();
      // A null row counts as 0, so two lookups that both find nothing agree.
      EXPECT_EQ(*row == nullptr ? 0 : (*row)->line, expected) << platform << " " << command;
      found += expected != 0;
    }
  }
  EXPECT_GT(found, 500);  // the comparison is not between two empty answers
}

}  // namespace
}  // namespace quadrel
