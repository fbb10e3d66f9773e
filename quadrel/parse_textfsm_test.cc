#include "quadrel/parse_textfsm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "platform/testing/temp_dir.h"

namespace quadrel {
namespace {

TEST(ParseTextFSM, RequiredOptionsComeBeforeAnyReading) {
  // An unusable descriptor would make any read fail with another message.
  for (auto [command, os, vendor] : {std::tuple{"", "o", "v"}, {"c", "", "v"}, {"c", "o", ""}}) {
    Result result = parseTextFSM("", command, os, vendor, "/nonexistent", /*stdin_fd=*/-1);
    EXPECT_EQ(result.Success, 0);
    EXPECT_EQ(result.Error, "command vendor and os are required");
    EXPECT_EQ(result.Output, "[]");
  }
  // Spaces are not empty: the run goes on and fails reading.
  Result result = parseTextFSM("", " ", " ", " ", "/nonexistent", -1);
  EXPECT_EQ(result.Error, "error reading stdin: read: bad file descriptor");
}

TEST(ParseTextFSM, ReadsStandardInputThroughTheLineReader) {
  platform::testing::TempDir temp;
  const std::string& dir = temp.path();
  std::ofstream(dir + "/v_o_c.textfsm") << "Value List L (.*)\n\nStart\n  ^${L}\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "a\r\nb\n\n";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);
  Result result = parseTextFSM("", "C", "O", "V", dir, fds[0]);
  close(fds[0]);
  EXPECT_EQ(result.Error, "");
  EXPECT_EQ(result.Success, 1);
  // The carriage return is dropped and the final empty line never reaches
  // the engine (where (.*) would capture it).
  EXPECT_EQ(result.Output, R"([{"L":["a","b"]}])");
}

TEST(ParseWithTemplate, CompileAndParseErrorsPassUnchanged) {
  EXPECT_EQ(ParseWithTemplate("", "x").Error, "Null template.");
  EXPECT_EQ(ParseWithTemplate("Value X (x)\n\nStart\n  ^${X} -> Error\n", "x").Error,
            "State Error raised. Rule Line: 4. Input Line: x");
  Result ok = ParseWithTemplate("Value X (x)\n\nStart\n  ^${X} -> Record\n", "x\ny\nx");
  EXPECT_EQ(ok.Success, 1);
  EXPECT_EQ(ok.Output, R"([{"X":"x"},{"X":"x"}])");
}

TEST(ParseTextFSM, TemplatesAreBoundedAt16MiB) { EXPECT_EQ(kMaxTemplateBytes, 16u << 20); }

}  // namespace
}  // namespace quadrel
