// quadrel under an address-space limit (`ulimit -v`): an input that cannot
// fit ends with the "out of memory" line, never a signal, and a template
// whose output grows with the square of its input still runs in little
// memory, because records share their Filldown lists and the line is
// written in pieces.
//
// The sanitizers reserve far more address space than such limits allow, so
// these cases run only in a build without them.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "quadrel/testsupport/program.h"

namespace quadrel {
namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;

using testsupport::kQuadrelBinary;

// Runs `pipeline | quadrel ARGS...` in a shell whose quadrel has at most
// limit_kb of address space.
ProcessResult runLimited(const std::string& pipeline, const std::string& limit_kb,
                         const std::vector<std::string>& args) {
  ProcessOptions options;
  options.argv = {"/bin/sh", "-c", pipeline + " | (ulimit -v " + limit_kb + " && exec \"$@\")",
                  "sh", kQuadrelBinary};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  options.timeout_ms = 120000;
  return platform::testing::RunProcess(options);
}

class QuadrelMemoryLimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
#endif
    std::ofstream(dir_.path() + "/v_o_lines.textfsm") << "Value L (\\S+)\n"
                                                          "\n"
                                                          "Start\n"
                                                          "  ^${L} -> Record\n";
    std::ofstream(dir_.path() + "/v_o_filldown.textfsm") << "Value Filldown,List L (\\d+)\n"
                                                             "\n"
                                                             "Start\n"
                                                             "  ^${L} -> Record\n";
  }

  std::vector<std::string> Args(const std::string& command) const {
    return {"-vendor", "v", "-os", "o", "-command", command, "-templatedir", dir_.path()};
  }

  platform::testing::TempDir dir_;
};

TEST_F(QuadrelMemoryLimitTest, InputLargerThanTheLimitIsOutOfMemory) {
  // 400 MB of short lines cannot be held in 150 MB.
  ProcessResult result =
      runLimited("yes abcdefgh | head -c 400000000", "150000", Args("lines"));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, "{\"success\":0,\"error\":\"out of memory\",\"output\":[]}\n");
}

TEST_F(QuadrelMemoryLimitTest, FilldownListOnEveryLineRunsInLittleMemory) {
  // Record n holds the list 1..n: about 27 MB of output for 3,000 lines,
  // several times that if each record kept a copy of its list.
  const int lines = 3000;
  ProcessResult result = runLimited("seq " + std::to_string(lines), "100000", Args("filldown"));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  ASSERT_EQ(result.exit_status, 0) << result.out.substr(0, 200);

  std::string expected = "{\"success\":1,\"error\":\"\",\"output\":[";
  std::string list;
  for (int n = 1; n <= lines; ++n) {
    if (n > 1) {
      list += ",";
      expected += ",";
    }
    list += "\"" + std::to_string(n) + "\"";
    expected += "{\"L\":[" + list + "]}";
  }
  expected += "]}\n";
  EXPECT_EQ(result.out.size(), expected.size());
  EXPECT_TRUE(result.out == expected) << result.out.substr(0, 200);
}

}  // namespace
}  // namespace quadrel
