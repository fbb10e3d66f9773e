// quadrel writes nothing on standard error, however large a template's
// expressions: RE2 would report a walk past its budget there.
#include <gtest/gtest.h>

#include <string>

#include "platform/testing/process.h"
#include "quadrel/testsupport/program.h"

namespace quadrel {
namespace {

using platform::testing::ProcessResult;
using platform::testing::RunWithInput;
using testsupport::kQuadrelBinary;

// A template's lines are short, but a rule may name a Value many times:
// here X, with 60,000 nodes of its own.
class QuadrelQuietTest : public testsupport::TemplateDirTest {
 protected:
  ProcessResult Run(const std::string& rules) {
    Write("acme_os_show.textfsm",
          "Value X ((?:" + std::string(60'000, '^') + "x)?\\S+)\n\nStart\n" + rules);
    return RunWithInput({kQuadrelBinary, "-templatedir", dir_, "-vendor", "acme", "-os", "os",
                         "-command", "show"},
                        "x 1\n");
  }

  static std::string Times(int n, const std::string& text) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
  }
};

TEST_F(QuadrelQuietTest, HugeRuleIsAnErrorWithNothingOnStandardError) {
  ProcessResult result = Run("  ^x" + Times(17, "${X}") + "\n");
  EXPECT_EQ(result.err.substr(0, 200), "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_LT(result.out.size(), 1300u);
  EXPECT_NE(result.out.find("expression too large"), std::string::npos)
      << result.out.substr(0, 200);
}

// Each rule fits RE2, the state's rules together do not: the rules are
// tried one by one, with the same result.
TEST_F(QuadrelQuietTest, StateTooLargeForOneSetStillParses) {
  std::string rules;
  for (int i = 0; i < 5; ++i) rules += "  ^y" + std::to_string(i) + Times(4, "${X}") + "\n";
  ProcessResult result = Run(rules + "  ^x ${X} -> Record\n");
  EXPECT_EQ(result.err.substr(0, 200), "");
  EXPECT_EQ(result.out, testsupport::SuccessLine(R"([{"X":"1"}])"));
}

}  // namespace
}  // namespace quadrel
