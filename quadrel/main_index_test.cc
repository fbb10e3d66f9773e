// End-to-end tests of quadrel -index: the binary finds its templates
// through TEMPLATEDIR/index and merges the records of several.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/process.h"
#include "quadrel/testsupport/program.h"

namespace quadrel {
namespace {

using platform::testing::ProcessResult;
using platform::testing::RunWithInput;

using testsupport::FailureLine;
using testsupport::kQuadrelBinary;
using testsupport::SuccessLine;

// Runs the built binary with -index against a small template directory and compares its JSON line,
// exit status and standard error with exact expected text. SetUp writes one index and four
// templates, and Run starts a new process on the same fixed input, so a test changes a case by
// rewriting a file before it runs. The expected records follow from three things together: the
// index row that the platform and command select, the templates that row names, and the lines of
// kInput those templates match. Tests that need -compat, or no -index, build their own argument
// list.
class QuadrelIndexTest : public testsupport::TemplateDirTest {
 protected:
  void SetUp() override {
    // The double brackets mark letters that may be left off, so sh[[ow]] po[[rts]] takes both "sh
    // po" and "show ports". A colon joins the templates whose records are merged. The "gone" row
    // names a template that SetUp does not write, so that selecting it fails.
    Write("index",
          "# The collection's layout.\n"
          "Template, Hostname, Platform, Command\n"
          "\n"
          "acme_os_show_ports.textfsm, .*, acme_os, sh[[ow]] po[[rts]]\n"
          "acme_os_show_ports.textfsm:acme_os_show_speeds.textfsm:acme_os_show_names.textfsm, "
          ".*, acme_os, sh[[ow]] all\n"
          "acme_os_show_ports.textfsm:acme_os_show_missing.textfsm, .*, acme_os, sh[[ow]] gone\n"
          "solo_show_ports.textfsm, .*, solo, show ports\n");
    // PORT is marked Key here, and records of later templates in a row are joined on it.
    Write("acme_os_show_ports.textfsm",
          "Value Key PORT (\\S+)\n"
          "Value STATE (up|down)\n"
          "\n"
          "Start\n"
          "  ^port ${PORT} ${STATE} -> Record\n");
    // PORT has no Key mark here: in a merge the first template's mark decides.
    Write("acme_os_show_speeds.textfsm",
          "Value PORT (\\S+)\n"
          "Value SPEED (\\d+)\n"
          "\n"
          "Start\n"
          "  ^speed ${PORT} ${SPEED} -> Record\n");
    // No rule records, so both names collect in one list, [a, b], in a single record.
    Write("acme_os_show_names.textfsm",
          "Value List NAMES (\\S+)\n"
          "\n"
          "Start\n"
          "  ^name ${NAMES}\n");
    // Belongs to a platform without an underscore, which is selected with an empty -os.
    Write("solo_show_ports.textfsm",
          "Value PORT (\\S+)\n"
          "\n"
          "Start\n"
          "  ^port ${PORT} -> Record\n");
  }

  ProcessResult Run(const std::string& vendor, const std::string& os,
                    const std::string& command) {
    return RunWithInput({kQuadrelBinary, "-index", "-templatedir", dir_, "-vendor", vendor, "-os",
                         os, "-command", command},
                        kInput);
  }

  // Each template matches only the lines that open with its own word. p1 has no speed, p2 has both
  // a state and a speed, and p9 has a speed alone, so one input covers a key found on either side
  // or on both.
  static constexpr const char* kInput =
      "port p1 up\nport p2 down\nspeed p2 100\nspeed p9 10\nname a\nname b\n";
};

TEST_F(QuadrelIndexTest, PicksAndMergesTemplates) {
  // Vendor and os are lower-cased and joined with an underscore, so "Acme" and "OS" look for
  // acme_os. For "sh all", p1 gets an empty SPEED, p2 gets 100, and p9 is dropped because the
  // first template has no such port. "sh po x" still picks the first row, as a command may go on
  // after the part that matched.
  const struct {
    std::string vendor, os, command, line;
  } cases[] = {
      {"Acme", "OS", "sh po",
       SuccessLine(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])")},
      {"acme", "os", "show ports",
       SuccessLine(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])")},
      // Merged by the first template's Key Value PORT; the third template's
      // one record (made at the end of the input) has no PORT, so it
      // extends no record.
      {"acme", "os", "sh all",
       SuccessLine(R"([{"NAMES":[],"PORT":"p1","SPEED":"","STATE":"up"},)"
                   R"({"NAMES":[],"PORT":"p2","SPEED":"100","STATE":"down"}])")},
      // An empty -os: the platform is the vendor alone.
      {"Solo", "", "show ports", SuccessLine(R"([{"PORT":"p1"},{"PORT":"p2"}])")},
      {"acme", "os", "sh po x",
       SuccessLine(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])")},
      {"acme", "os", "sh ip int bx",
       FailureLine(
           R"("template not found in index: platform \"acme_os\", command \"sh ip int bx\"")")},
      {"acme", "", "sh po",
       FailureLine(R"("template not found in index: platform \"acme\", command \"sh po\"")")},
      {"acme", "os", "sh gone",
       FailureLine("\"template file not found: " + dir_ + "/acme_os_show_missing.textfsm\"")},
      {"", "os", "sh po", FailureLine(R"("command vendor and os are required")")},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.vendor, c.os, c.command);
    EXPECT_EQ(result.out, c.line) << c.command;
    // The status is derived from the expected line: 0 for a success line, 1 for a failure line.
    EXPECT_EQ(result.exit_status, c.line.find("\"success\":1") == std::string::npos ? 1 : 0);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(QuadrelIndexTest, BrokenOrMissingIndex) {
  Write("index", "Template, Hostname, Platform, Command\na.textfsm, .*, acme(, show\n");
  EXPECT_EQ(Run("acme", "os", "show").out,
            FailureLine("\"" + dir_ +
                        "/index:2: bad Platform expression \\\"acme(\\\": error parsing regexp: "
                        "missing closing ): `acme(`\""));
  // With -index a missing index file is an error of its own; the template is not looked for by
  // file name instead.
  unlink((dir_ + "/index").c_str());
  ProcessResult missing = Run("acme", "os", "show");
  EXPECT_EQ(missing.exit_status, 1);
  EXPECT_EQ(missing.out,
            FailureLine("\"open " + dir_ + "/index: no such file or directory\""));
}

TEST_F(QuadrelIndexTest, TemplateErrorsNameTheTemplateAndItsIndexLine) {
  // The order of these rows matters: the expected errors quote their line numbers, 2 to 5.
  Write("index",
        "Template, Hostname, Platform, Command\n"
        "acme_os_show_ports.textfsm:acme_lookbehind.textfsm, .*, acme_os, sh[[ow]] look\n"
        "acme_nostart.textfsm, .*, acme_os, sh[[ow]] nostart\n"
        "acme_unbalanced.textfsm, .*, acme_os, sh[[ow]] unbalanced\n"
        "acme_stop.textfsm, .*, acme_os, sh[[ow]] stop\n");
  // RE2 has no lookbehind; -compat runs it on PCRE2.
  Write("acme_lookbehind.textfsm", "Value N ((?<!x)\\w)\n\nStart\n  ^n=${N}\n");
  Write("acme_nostart.textfsm", "Value X (x)\n\nOther\n  ^x\n");
  Write("acme_unbalanced.textfsm", "Value X ((x)\n\nStart\n  ^${X}\n");
  Write("acme_stop.textfsm", "Value PORT (\\S+)\n\nStart\n  ^port ${PORT} up -> Error\n");
  const std::string lookbehind =
      "acme_lookbehind.textfsm (index line 2): Line 1: Invalid regular expression "
      "'((?\\u003c!x)\\\\w)'. Error: 'error parsing regexp: invalid or unsupported Perl syntax: "
      "`(?\\u003c`'";
  const struct {
    std::string command;
    bool compat;
    std::string line;
  } cases[] = {
      // The second template of the row fails; -compat would take it.
      {"sh look", false,
       FailureLine("\"" + lookbehind + "; -compat accepts this expression\"")},
      {"sh nostart", false,
       FailureLine("\"acme_nostart.textfsm (index line 3): Missing state 'Start'.\"")},
      // An expression -compat rejects as well.
      {"sh unbalanced", false,
       FailureLine("\"acme_unbalanced.textfsm (index line 4): 1 Line: Value '((x)' must be "
                   "contained within a '()' pair.\"")},
      {"sh stop", false,
       FailureLine("\"acme_stop.textfsm (index line 5): State Error raised. Rule Line: 4. "
                   "Input Line: port p1 up\"")},
      {"sh stop", true,
       FailureLine("\"acme_stop.textfsm (index line 5): State Error raised. Rule Line: 4. "
                   "Input Line: port p1 up\"")},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {kQuadrelBinary, "-index", "-templatedir", dir_,
                                          "-vendor", "acme", "-os", "os", "-command", c.command};
    if (c.compat) arguments.push_back("-compat");
    ProcessResult result = RunWithInput(arguments, kInput);
    EXPECT_EQ(result.out, c.line) << c.command;
    EXPECT_EQ(result.exit_status, 1);
  }
  // Without -index the engine's texts stay as they are.
  Write("acme_os_look.textfsm", "Value N ((?<!x)\\w)\n\nStart\n  ^n=${N}\n");
  EXPECT_EQ(RunWithInput({kQuadrelBinary, "-templatedir", dir_, "-vendor", "acme", "-os", "os",
                          "-command", "look"},
                         kInput)
                .out,
            FailureLine("\"" + lookbehind.substr(lookbehind.find("Line 1:")) + "\""));
}

// A template outside the directory is never read, whatever the row says.
TEST_F(QuadrelIndexTest, TemplateNamesArePlainFileNames) {
  // The named file need not exist for this check: the error is about the name, not about a file
  // that was not found.
  Write("index",
        "Template, Hostname, Platform, Command\n../acme_os_show_ports.textfsm, .*, acme, show\n");
  EXPECT_EQ(Run("acme", "", "show").out,
            FailureLine("\"" + dir_ +
                        "/index:2: template name \\\"../acme_os_show_ports.textfsm\\\" is not a "
                        "file name in the template directory\""));
}

// RE2 walks a huge expression past its budget and would say so on standard
// error: quadrel writes nothing there, and the error quotes the start alone.
TEST_F(QuadrelIndexTest, HugeAbbreviationIsAShortErrorAndNothingOnStandardError) {
  for (size_t letters : {size_t{1'000'000}, size_t{260'000}}) {
    Write("index",
          "Template, Hostname, Platform, Command\nsolo_show_ports.textfsm, .*, solo, sh[[" +
              std::string(letters, 'o') + "]]\n");
    ProcessResult result = Run("solo", "", "show");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, "");
    EXPECT_LT(result.out.size(), 1300u);
    // Both sides are cut to 40 characters: the 22 that open a failure line, then the first 18 of
    // the message, which starts with the directory's path.
    EXPECT_EQ(result.out.substr(0, 40),
              ("{\"success\":0,\"error\":\"" + dir_ + "/index:2: bad Command").substr(0, 40));
  }
}

TEST_F(QuadrelIndexTest, WithoutTheOptionTheIndexIsNotRead) {
  // This text has no valid header, so reading it could not give the records expected below. The
  // command is written in full because it now forms the file name acme_os_show_ports.textfsm.
  Write("index", "broken");
  ProcessResult result = RunWithInput({kQuadrelBinary, "-templatedir", dir_, "-vendor", "acme",
                                       "-os", "os", "-command", "show ports"},
                                      kInput);
  EXPECT_EQ(result.out,
            SuccessLine(R"([{"PORT":"p1","STATE":"up"},{"PORT":"p2","STATE":"down"}])"));
}

}  // namespace
}  // namespace quadrel
