// End-to-end tests of the quadrel program: each case runs the built binary
// with options and standard input and checks the exit status, the JSON
// line and standard error exactly.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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

std::string usage() {
  return "Usage of " + kQuadrelBinary +
         ":\n"
         "  -command string\n"
         "    \tcommand that created the input data\n"
         "  -compat\n"
         "    \tmatch the results the template collection was written against\n"
         "  -index\n"
         "    \tfind the template through the template directory's index file\n"
         "  -inputfile string\n"
         "    \tfile to read input from, if not provided input is read from the input pipe\n"
         "  -os string\n"
         "    \tOS running on device that created the input data (eg. ios)\n"
         "  -templatedir string\n"
         "    \tdirectory where ntc_templates can be found (default "
         "\"/usr/local/dunwel/ntc_templates\")\n"
         "  -vendor string\n"
         "    \tvendor of device that created the input data (eg. ios)\n"
         "  -version\n"
         "    \tprint version and exit\n";
}

// A template directory with a few small templates, and an input file.
class QuadrelTest : public testsupport::TemplateDirTest {
 protected:
  // File names follow vendor_os_command.textfsm, so a case with vendor v, os o and command lines
  // reaches v_o_lines.textfsm.
  void SetUp() override {
    Write("cisco_ios_show_ip_int_brief.textfsm",
          "Value STATUS (.+?)\n"
          "Value INTERFACE (\\S+)\n"
          "\n"
          "Start\n"
          "  ^${INTERFACE}\\s+${STATUS}\\s*$$ -> Record\n");
    // The second rule raises an error on an empty line, so this template reveals whether an empty
    // line reached the engine.
    Write("v_o_lines.textfsm",
          "Value X (x)\n"
          "\n"
          "Start\n"
          "  ^${X}\n"
          "  ^$$ -> Error\n");
    // There is no Record action, so the list is emitted as one record at the end of input. It
    // shows exactly which non-empty lines the engine saw and how they were trimmed.
    Write("v_o_list.textfsm",
          "Value List LINES (.+)\n"
          "\n"
          "Start\n"
          "  ^${LINES}\n");
    Write("v_o_empty.textfsm", "");
    Write("v_o_nostart.textfsm", "Value X (x)\n\nOther\n  ^x\n");
    Write("v_o_fail.textfsm", "Value X (x)\n\nStart\n  ^${X} -> Error \"bad\"\n");
    // A directory under a template's name can be opened but not read, which gives a "read" error
    // where a missing file gives "not found".
    ASSERT_EQ(mkdir((dir_ + "/v_o_dir.textfsm").c_str(), 0755), 0);
    // The empty second line is deliberate: read through -inputfile it reaches the engine and
    // triggers the Error rule of v_o_lines.
    Write("x_y_z.txt", "x\n\n");
  }

  ProcessResult Run(std::vector<std::string> arguments, const std::string& input = "") {
    arguments.insert(arguments.begin(), kQuadrelBinary);
    return RunWithInput(std::move(arguments), input);
  }
};

TEST_F(QuadrelTest, OptionParserOutcomes) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string stderr_text;
  } cases[] = {
      {{"-h"}, 0, usage()},
      {{"-help"}, 0, usage()},
      {{"--help", "-x"}, 0, usage()},
      {{"-vendor", "v", "-h"}, 0, usage()},
      {{"-x"}, 2, "flag provided but not defined: -x\n" + usage()},
      {{"--vendor=v", "-x=1"}, 2, "flag provided but not defined: -x\n" + usage()},
      {{"-os", "ios", "-vendor"}, 2, "flag needs an argument: -vendor\n" + usage()},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, c.status) << c.arguments[0];
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.stderr_text);
  }
}

TEST_F(QuadrelTest, VersionComesBeforeEverythingButTheParser) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;
  } cases[] = {
      {{"-version"}, 0, "1.2\n", ""},
      // Nothing is checked or read: not the required options, not the input.
      {{"-vendor", "v", "-inputfile", "/nonexistent", "--version"}, 0, "1.2\n", ""},
      {{"-version=false", "-vendor", "v"}, 1,
       FailureLine("\"command vendor and os are required\""), ""},
      {{"-x", "-version"}, 2, "", "flag provided but not defined: -x\n" + usage()},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.arguments, "not read\n");
    EXPECT_EQ(result.exit_status, c.status) << c.arguments[0];
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
  // A version that never reached the caller is a failure too.
  ProcessResult full = RunWithInput(
      {"/bin/sh", "-c", "exec \"$0\" -version >/dev/full", kQuadrelBinary}, "");
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "");
}

TEST_F(QuadrelTest, FailuresGiveTheJsonLineAndStatusOne) {
  const std::string file = dir_ + "/x_y_z.txt";
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{}, FailureLine("\"command vendor and os are required\"")},
      {{"-command", "c", "-vendor", "v", "-os="},
       FailureLine("\"command vendor and os are required\"")},
      {{"-command", "c", "-os", "o"}, FailureLine("\"command vendor and os are required\"")},
      {{"-vendor", "v", "-os", "o", "--", "-command", "c"},
       FailureLine("\"command vendor and os are required\"")},
      {{"-templatedir", dir_, "-vendor", "Cisco Systems", "-os", "IOS", "-command", "Show\tClock"},
       FailureLine("\"template file not found: " + dir_ +
                   "/cisco systems_ios_show\\tclock.textfsm\"")},
      {{"-templatedir", dir_ + "/", "-vendor", "v", "-os", "o", "-command", "none"},
       FailureLine("\"template file not found: " + dir_ + "//v_o_none.textfsm\"")},
      {{"-templatedir", dir_ + "/\xff<", "-vendor", "V\xc3", "-os", "o", "-command", "c"},
       FailureLine("\"template file not found: " + dir_ +
                   "/\\ufffd\\u003c/v\xef\xbf\xbd_o_c.textfsm\"")},
      {{"-inputfile", dir_ + "/none", "-vendor", "v", "-os", "o", "-command", "lines"},
       FailureLine("\"open " + dir_ + "/none: no such file or directory\"")},
      {{"-inputfile", dir_, "-vendor", "v", "-os", "o", "-command", "lines"},
       FailureLine("\"read " + dir_ + ": is a directory\"")},
      {{"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "dir"},
       FailureLine("\"read " + dir_ + "/v_o_dir.textfsm: is a directory\"")},
      {{"-templatedir", file, "-vendor", "v", "-os", "o", "-command", "c"},
       FailureLine("\"open " + file + "/v_o_c.textfsm: not a directory\"")},
      {{"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "empty"},
       FailureLine("\"Null template.\"")},
      {{"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "nostart"},
       FailureLine("\"Missing state 'Start'.\"")},
      {{"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "fail"},
       FailureLine("\"Error: \\\"bad\\\". Rule Line: 4. Input Line: x.\"")},
      {{"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "lines", "-inputfile", file},
       FailureLine("\"State Error raised. Rule Line: 5. Input Line: \"")},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(c.arguments, "x\n");
    EXPECT_EQ(result.exit_status, 1) << c.line;
    EXPECT_EQ(result.out, c.line);
    EXPECT_EQ(result.err, "");
  }
}

// The last cases fix the line rules: a carriage return inside a line is kept, one at the end is
// dropped, and the last line counts even without a newline. Spaces in the command become
// underscores, so "show ip int brief" finds its template. A template with no match still succeeds,
// with an empty array.
TEST_F(QuadrelTest, ParsesStandardInput) {
  struct Case {
    std::string vendor, os, command, input, output;
  } cases[] = {
      // CRLF line ends, key order by name, escaping of captured text.
      {"Cisco", "IOS", "show ip int brief", "Gi0/1 up\r\nGi0/2 \"admin\" <down>\t&x/\r\n",
       R"([{"INTERFACE":"Gi0/1","STATUS":"up"},)"
       R"({"INTERFACE":"Gi0/2","STATUS":"\"admin\" \u003cdown\u003e\t\u0026x/"}])"},
      // The final empty line of standard input does not reach the engine.
      {"v", "o", "lines", "x\n\n", R"([{"X":"x"}])"},
      {"v", "o", "lines", "", "[]"},
      {"v", "o", "list", "a\r\nb\r\n", R"([{"LINES":["a","b"]}])"},
      {"v", "o", "list", "a\rb", R"([{"LINES":["a\rb"]}])"},
      {"v", "o", "list", "a\nb\r", R"([{"LINES":["a","b"]}])"},
      // One carriage return is dropped by reading, the next by the engine.
      {"v", "o", "list", "a\r\r\nb\r\r", R"([{"LINES":["a","b"]}])"},
  };
  for (const auto& c : cases) {
    ProcessResult result = Run(
        {"-templatedir", dir_, "-vendor", c.vendor, "-os", c.os, "-command", c.command}, c.input);
    EXPECT_EQ(result.exit_status, 0) << c.input;
    EXPECT_EQ(result.out, "{\"success\":1,\"error\":\"\",\"output\":" + c.output + "}\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(QuadrelTest, OverLongStandardInputLine) {
  const std::vector<std::string> arguments = {"-templatedir", dir_, "-vendor", "v",
                                              "-os",          "o",  "-command", "list"};
  // 65,535 bytes and a line end fit; one more byte does not.
  std::string longest(65535, 'a');
  ProcessResult fits = Run(arguments, longest + "\n");
  EXPECT_EQ(fits.exit_status, 0);
  // Compared as a truth value: the texts are too long to print.
  EXPECT_TRUE(fits.out == "{\"success\":1,\"error\":\"\",\"output\":[{\"LINES\":[\"" +
                                      longest + "\"]}]}\n")
      << fits.out.substr(0, 200);

  // The long line may come after a good one, end without a newline, or go over by its carriage
  // return. In the last input 65,535 bytes plus the return make 65,536 before the newline, so the
  // limit is applied before the return is dropped.
  for (const std::string& input : {"ok\n" + longest + "a\n", longest + "a", longest + "\r\n"}) {
    ProcessResult result = Run(arguments, input);
    EXPECT_EQ(result.exit_status, 1);
    // Only the start and the end of the message are compared, which leaves the words between them
    // open.
    const std::string prefix = "{\"success\":0,\"error\":\"error reading stdin: ";
    const std::string suffix = "token too long\",\"output\":[]}\n";
    EXPECT_EQ(result.out.substr(0, prefix.size()), prefix);
    // Has to stop the test here: with a shorter output the subtraction below would wrap around and
    // substr would throw.
    ASSERT_GE(result.out.size(), suffix.size());
    EXPECT_EQ(result.out.substr(result.out.size() - suffix.size()), suffix);
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(QuadrelTest, NoTemplateOrInputFileThatNeverEnds) {
  const std::string fifo = dir_ + "/v_o_fifo.textfsm";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir_ + "/v_o_zero.textfsm").c_str()), 0);
  const std::string line(70000, 'x');
  Write("long.txt", "x\n" + line + "\nx\n");
  struct Case {
    std::vector<std::string> arguments;
    std::string line;
  } cases[] = {
      {{"-command", "fifo"}, FailureLine("\"read " + fifo + ": not a regular file\"")},
      {{"-command", "zero"},
       FailureLine("\"read " + dir_ + "/v_o_zero.textfsm: not a regular file\"")},
      // An input file without line ends is read only up to the line limit,
      // and the engine reports the line.
      {{"-command", "list", "-inputfile", "/dev/zero"},
       FailureLine("\"1 Line: Scanner Error line reader: token too long\"")},
      {{"-command", "list", "-inputfile", dir_ + "/long.txt"},
       FailureLine("\"2 Line: Scanner Error line reader: token too long\"")},
      // The input is still read before the template is looked for.
      {{"-command", "none", "-inputfile", "/dev/zero"},
       FailureLine("\"template file not found: " + dir_ + "/v_o_none.textfsm\"")},
  };
  for (auto& c : cases) {
    c.arguments.insert(c.arguments.end(), {"-templatedir", dir_, "-vendor", "v", "-os", "o"});
    ProcessResult result = Run(c.arguments);
    EXPECT_EQ(result.exit_status, 1) << c.line;
    EXPECT_EQ(result.out, c.line);
  }
}

TEST_F(QuadrelTest, StandardInputIsReadAfterTheRequiredCheck) {
  // Far more than a pipe holds: the run must read it all before failing.
  std::string input(4 << 20, 'x');
  for (size_t i = 100; i < input.size(); i += 100) input[i] = '\n';
  ProcessResult result =
      Run({"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "none"}, input);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, FailureLine("\"template file not found: " + dir_ + "/v_o_none.textfsm\""));
  EXPECT_EQ(result.stdin_written, input.size());

  // Without the required options nothing is read: the program exits while
  // most of the input is still unwritten.
  result = Run({"-templatedir", dir_, "-vendor", "v", "-command", "none"}, input);
  EXPECT_EQ(result.out, FailureLine("\"command vendor and os are required\""));
  EXPECT_LT(result.stdin_written, input.size());

  // With an input file standard input is not read at all.
  result = Run({"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "list",
                "-inputfile", dir_ + "/x_y_z.txt"},
               input);
  EXPECT_EQ(result.out, "{\"success\":1,\"error\":\"\",\"output\":[{\"LINES\":[\"x\"]}]}\n");
  EXPECT_LT(result.stdin_written, input.size());
}

TEST_F(QuadrelTest, UnwritableOutputIsAFailure) {
  ProcessResult result = RunWithInput(
      {"/bin/sh", "-c",
       "exec \"$0\" -templatedir \"$1\" -vendor v -os o -command lines </dev/null >/dev/full",
       kQuadrelBinary, dir_},
      "");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.err, "");
}

// Starts the binary with standard input from /dev/null and standard output
// (or standard error) on out_fd, SIGPIPE in its default disposition as a
// caller leaves it.
pid_t spawnWithOutput(std::vector<std::string> arguments, int out_fd, int target_fd = 1) {
  platform::testing::ProcessOptions options;
  options.argv = std::move(arguments);
  options.argv.insert(options.argv.begin(), kQuadrelBinary);
  return platform::testing::StartProcess(options, target_fd == 1 ? out_fd : 1,
                                         target_fd == 2 ? out_fd : 2);
}

// The exit status, or -1 when the program was ended by a signal.
int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the pipe that fd reads came to hold all it can within 10 s.
bool waitUntilFull(int fd) {
  const int capacity = fcntl(fd, F_GETPIPE_SZ);
  for (int i = 0; i < 10000 && capacity > 0; ++i) {
    int held = 0;
    if (ioctl(fd, FIONREAD, &held) != 0) return false;
    if (held >= capacity) return true;
    usleep(1000);
  }
  return false;
}

TEST_F(QuadrelTest, OutputPipes) {
  // A line of about 200 kB, more than a pipe holds.
  const std::string item(1000, 'x');
  std::string many_lines;
  for (int i = 0; i < 200; ++i) many_lines += item + "\n";
  Write("many.txt", many_lines);
  const std::vector<std::string> arguments = {"-templatedir", dir_, "-vendor", "v", "-os", "o",
                                              "-command", "list", "-inputfile", dir_ + "/many.txt"};

  // A reader that has gone away: the write fails, which is status 1.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  pid_t pid = spawnWithOutput(arguments, fds[1]);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitForExit(pid), 1);
  // The same for the option parser's listing on standard error.
  pid = spawnWithOutput({"-x"}, fds[1], 2);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(waitForExit(pid), 2);
  close(fds[1]);

  // A non-blocking pipe that fills before its reader starts: the whole line
  // still arrives.
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  pid = spawnWithOutput(arguments, fds[1]);
  close(fds[1]);
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(waitUntilFull(fds[0]));
  std::string line;
  char buffer[65536];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    ASSERT_GT(got, 0);
    line.append(buffer, static_cast<size_t>(got));
  }
  close(fds[0]);
  EXPECT_EQ(waitForExit(pid), 0);
  std::string list;
  for (int i = 0; i < 200; ++i) list += (i == 0 ? "\"" : ",\"") + item + "\"";
  EXPECT_TRUE(line == "{\"success\":1,\"error\":\"\",\"output\":[{\"LINES\":[" + list + "]}]}\n")
      << line.size() << " bytes: " << line.substr(0, 100);
}

TEST_F(QuadrelTest, UnreadableTemplate) {
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not apply to root";
  const std::string path = dir_ + "/v_o_list.textfsm";
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  ProcessResult result =
      Run({"-templatedir", dir_, "-vendor", "v", "-os", "o", "-command", "list"}, "a\n");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out, FailureLine("\"open " + path + ": permission denied\""));
}

TEST_F(QuadrelTest, CompatFollowsTheCollectionsEngine) {
  // The lookbehind in N is what the default engine rejects. The rule's alternation sets either N
  // or L on a line, which leaves the other group unmatched.
  Write("v_o_compat.textfsm",
        "Value List L (\\d*)\n"
        "Value N ((?<!x)\\w)\n"
        "\n"
        "Start\n"
        "  ^n=${N}|l=${L}\n");
  const std::vector<std::string> arguments = {"-templatedir", dir_, "-vendor", "v",
                                              "-os",          "o",  "-command", "compat"};
  std::vector<std::string> compat = arguments;
  compat.push_back("-compat");
  ProcessResult plain = Run(arguments, "l=1\nn=a\nl=\n");
  EXPECT_EQ(plain.exit_status, 1);
  // Only a fragment is searched for, so the rest of the message is not fixed by this test.
  EXPECT_NE(plain.out.find("invalid or unsupported Perl syntax"), std::string::npos)
      << plain.out;
  ProcessResult result = Run(compat, "l=1\nn=a\nl=\n");
  EXPECT_EQ(result.exit_status, 0);
  // The three lines give L "1", then null because its group took no part in the match of "n=a",
  // then "" because the group matched no digits. N is "a" after the second line, but the third
  // line leaves it unmatched and it ends as "".
  EXPECT_EQ(result.out,
            "{\"success\":1,\"error\":\"\",\"output\":[{\"L\":[\"1\",null,\"\"],\"N\":\"\"}]}\n");
}

// The templates shipped for the demo parse their sample outputs.
TEST(BundledTemplates, ParseTheirSamples) {
  struct Case {
    std::string vendor, os, command, sample;
    size_t records;
  } cases[] = {
      {"cisco", "ios", "show version", "cisco_ios_show_version", 1},
      {"cisco", "ios", "show ip interface brief", "cisco_ios_show_ip_interface_brief", 5},
      {"arista", "eos", "show vlan", "arista_eos_show_vlan", 4},
  };
  for (const auto& c : cases) {
    ProcessResult result =
        RunWithInput({kQuadrelBinary, "-templatedir", SOURCE_DIR "/quadrel/templates", "-vendor",
                      c.vendor, "-os", c.os, "-command", c.command, "-inputfile",
                      SOURCE_DIR "/quadrel/samples/" + c.sample + ".txt"},
                     "");
    EXPECT_EQ(result.exit_status, 0) << c.sample << ": " << result.out;
    // One object per record, each opening with "{\"".
    size_t objects = 0;
    for (size_t at = result.out.find("{\""); at != std::string::npos;
         at = result.out.find("{\"", at + 1)) {
      ++objects;
    }
    EXPECT_EQ(objects, c.records + 1) << result.out;  // the result line's own object too
  }
}

}  // namespace
}  // namespace quadrel
