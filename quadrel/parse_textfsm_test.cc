/*
 * Runs parseTextFSM end to end on real files in temporary directories and compares the exact line
 * that WriteRunLine produces. With command c, os o and vendor v the template is found as
 * v_o_c.textfsm, so the tests write that file first. They cover the check of required options,
 * reading from a pipe, engine errors, and a writer that gives up.
 */
#include "quadrel/parse_textfsm.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/testing/temp_dir.h"

namespace quadrel {
namespace {

// The line WriteRunLine writes for outcome.
std::string lineOf(const RunOutcome& outcome) {
  std::string line;
  EXPECT_TRUE(WriteRunLine(outcome, [&](std::string_view piece) {
    line.append(piece);
    return true;
  }));
  return line;
}

TEST(ParseTextFSM, RequiredOptionsComeBeforeAnyReading) {
  // An unusable descriptor would make any read fail with another message.
  for (auto [command, os, vendor] : {std::tuple{"", "o", "v"}, {"c", "", "v"}, {"c", "o", ""}}) {
    RunOutcome outcome = parseTextFSM("", command, os, vendor, "/nonexistent", {}, /*stdin_fd=*/-1);
    EXPECT_EQ(outcome.result.Success, 0);
    EXPECT_EQ(outcome.parsed, nullptr);
    EXPECT_EQ(lineOf(outcome),
              "{\"success\":0,\"error\":\"command vendor and os are required\",\"output\":[]}\n");
  }
  // Spaces are not empty: the run goes on and fails reading.
  RunOutcome outcome = parseTextFSM("", " ", " ", " ", "/nonexistent", {}, -1);
  EXPECT_EQ(outcome.result.Error, "error reading stdin: read: bad file descriptor");
}

TEST(ParseTextFSM, ReadsStandardInputThroughTheLineReader) {
  platform::testing::TempDir temp;
  const std::string& dir = temp.path();
  std::ofstream(dir + "/v_o_c.textfsm") << "Value List L (.*)\n\nStart\n  ^${L}\n";
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "a\r\nb\n\n";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  // Closing the write end is what gives the reader its end of file; left open, parseTextFSM would
  // wait for more input. The few bytes fit in the pipe, so the write above needs no reader yet.
  close(fds[1]);
  // Upper-case arguments find the lower-case v_o_c.textfsm, so the file name is built in lower
  // case. The rule has no Record action: the single record comes from the end of the input.
  RunOutcome outcome = parseTextFSM("", "C", "O", "V", dir, {}, fds[0]);
  close(fds[0]);
  EXPECT_EQ(outcome.result.Error, "");
  EXPECT_EQ(outcome.result.Success, 1);
  // The carriage return is dropped and the final empty line never reaches
  // the engine (where (.*) would capture it).
  EXPECT_EQ(lineOf(outcome), "{\"success\":1,\"error\":\"\",\"output\":[{\"L\":[\"a\",\"b\"]}]}\n");
}

TEST(ParseTextFSM, CompileAndParseErrorsPassUnchanged) {
  platform::testing::TempDir temp;
  const std::string& dir = temp.path();
  // The line y matches no rule and is passed over, which is why the last case yields two records.
  // The final x counts although no newline follows it.
  std::ofstream(dir + "/input") << "x\ny\nx";
  const struct {
    std::string template_text, error, output;
  } cases[] = {
      {"", "Null template.", "[]"},
      {"Value X (x)\n\nStart\n  ^${X} -> Error\n", "State Error raised. Rule Line: 4. Input Line: x",
       "[]"},
      {"Value X (x)\n\nStart\n  ^${X} -> Record\n", "", R"([{"X":"x"},{"X":"x"}])"},
  };
  for (const auto& c : cases) {
    std::ofstream(dir + "/v_o_c.textfsm", std::ios::trunc) << c.template_text;
    RunOutcome outcome = parseTextFSM(dir + "/input", "c", "o", "v", dir);
    EXPECT_EQ(outcome.result.Error, c.error);
    EXPECT_EQ(lineOf(outcome), "{\"success\":" + std::string(c.error.empty() ? "1" : "0") +
                                   ",\"error\":\"" + c.error + "\",\"output\":" + c.output + "}\n");
  }
}

TEST(WriteRunLine, AFailedPieceStopsTheLine) {
  platform::testing::TempDir temp;
  const std::string& dir = temp.path();
  std::ofstream(dir + "/v_o_c.textfsm") << "Value X (\\S+)\n\nStart\n  ^${X} -> Record\n";
  std::string input;
  for (int i = 0; i < 20000; ++i) input += "line" + std::to_string(i) + "\n";
  std::ofstream(dir + "/input") << input;
  RunOutcome outcome = parseTextFSM(dir + "/input", "c", "o", "v", dir);
  ASSERT_EQ(outcome.result.Success, 1);
  int pieces = 0;
  // Accepts the first piece and refuses the second. The 20000 records take well over 300 KB,
  // enough for further pieces, so a count of exactly 2 shows that writing stopped at the refusal.
  EXPECT_FALSE(WriteRunLine(outcome, [&](std::string_view) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2);
  // A refused write leaves the outcome as it was, so the same outcome can be written again from
  // the start.
  const std::string line = lineOf(outcome);
  // 48 is the 34 bytes up to and including the opening bracket plus the 14 of the first record and
  // its comma.
  EXPECT_EQ(line.substr(0, 48), R"({"success":1,"error":"","output":[{"X":"line0"},)");
  EXPECT_EQ(line.substr(line.size() - 20), R"({"X":"line19999"}]})" "\n");
}

TEST(ParseTextFSM, TemplatesAreBoundedAt16MiB) { EXPECT_EQ(kMaxTemplateBytes, 16u << 20); }

}  // namespace
}  // namespace quadrel
