#include "tarvik/run_flow.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "remoteshell/parameters.h"
#include "remoteshell/powershell/encoded_command.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

Options withCommand(std::string command) {
  Options options;
  options.hostname = "localhost";
  options.port = 5985;
  options.timeout = "0s";
  options.deadline = "0s";
  options.codepage = 65001;
  options.arguments = {std::move(command)};
  return options;
}

TEST(PlanRemoteRunTest, TimeoutZeroBecomesSixtySecondsOthersAreKept) {
  struct Case {
    const char* timeout;
    nanoseconds wait;
  };
  // Zero in any spelling becomes the default, while -5s stays negative and 1m30s is 60 + 30 = 90
  // seconds.
  const Case cases[] = {
      {"0", std::chrono::seconds(60)},       {"0s", std::chrono::seconds(60)},
      {"0h", std::chrono::seconds(60)},      {"-0.0ms", std::chrono::seconds(60)},
      {"-5s", std::chrono::seconds(-5)},     {"1ns", nanoseconds(1)},
      {"1m30s", std::chrono::seconds(90)},
  };
  for (const Case& c : cases) {
    Options options = withCommand("dir");
    options.timeout = c.timeout;
    platform::Result<RunPlan> plan = PlanRemoteRun(options);
    ASSERT_TRUE(plan.ok()) << c.timeout << ": " << plan.message();
    EXPECT_EQ(plan->endpoint.Timeout, c.wait) << c.timeout;
  }
}

TEST(PlanRemoteRunTest, EndpointFromOptions) {
  const fs::path file = fs::temp_directory_path() / "run_flow_test_cacert.pem";
  std::ofstream(file, std::ios::binary) << "PEM\r\nbytes\n";
  Options options = withCommand("ipconfig /all");
  options.arguments.push_back("ignored");
  options.hostname = "::1";
  options.port = 5986;
  options.https = true;
  options.insecure = true;
  options.cacert = file.string();
  platform::Result<RunPlan> plan = PlanRemoteRun(options);
  fs::remove(file);
  ASSERT_TRUE(plan.ok()) << plan.message();
  EXPECT_EQ(plan->command.line, "ipconfig /all");
  EXPECT_EQ(plan->endpoint.Host, "[::1]");
  EXPECT_EQ(plan->endpoint.Port, 5986);
  EXPECT_TRUE(plan->endpoint.HTTPS);
  EXPECT_TRUE(plan->endpoint.Insecure);
  EXPECT_EQ(plan->endpoint.CACert, "PEM\r\nbytes\n");
  EXPECT_EQ(plan->endpoint.TLSServerName, "");
}

TEST(PlanRemoteRunTest, ShellSettingsFromOptions) {
  Options options = withCommand("dir");
  options.codepage = 936;
  options.env = {"A=1", "B==2=", "C=", "A=again"};
  options.workdir = "C:\\Program Files";
  platform::Result<RunPlan> plan = PlanRemoteRun(options);
  ASSERT_TRUE(plan.ok()) << plan.message();
  EXPECT_EQ(plan->shell.codepage, 936);
  std::vector<std::pair<std::string, std::string>> environment;
  for (const auto& variable : plan->shell.environment) {
    environment.emplace_back(variable.name, variable.value);
  }
  EXPECT_EQ(environment, (std::vector<std::pair<std::string, std::string>>{
                             {"A", "1"}, {"B", "=2="}, {"C", ""}, {"A", "again"}}));
  EXPECT_EQ(plan->shell.working_directory, "C:\\Program Files");
}

TEST(PlanRemoteRunTest, BadShellSettingsAreRefused) {
  struct Case {
    int64_t codepage;
    std::vector<std::string> env;
    std::string workdir;
    std::string message;
  };
  const Case cases[] = {
      {0, {}, "", "-codepage 0: a code page is a number from 1 to 65535"},
      {65536, {}, "", "-codepage 65536: a code page is a number from 1 to 65535"},
      {-1, {}, "", "-codepage -1: a code page is a number from 1 to 65535"},
      {65001, {"A=1", "PATH"}, "", "-env \"PATH\": want NAME=VALUE"},
      {65001, {""}, "", "-env \"\": want NAME=VALUE"},
      {65001, {"=C:=C:\\"}, "", "-env \"=C:=C:\\\\\": the name before \"=\" is empty"},
      {65001, {"A=\x01"}, "",
       "invalid -env value: character U+0001 at offset 2 cannot be sent in XML"},
      {65001, {"\xc3("}, "", "invalid -env value: byte 0xC3 at offset 0 is not UTF-8"},
      {65001, {}, "C:\\\xef\xbf\xbf",
       "invalid -workdir value: character U+FFFF at offset 3 cannot be sent in XML"},
  };
  for (const Case& c : cases) {
    Options options = withCommand("dir");
    options.codepage = c.codepage;
    options.env = c.env;
    options.workdir = c.workdir;
    platform::Result<RunPlan> plan = PlanRemoteRun(options);
    EXPECT_EQ(plan.message(), c.message);
  }
}

using RunBody = std::function<remoteshell::RunResult(remoteshell::RunStop&)>;

// Runs the flow in-process with a stand-in for the remote run, which
// returns `result`, or what `body` returns when given.
struct Flow {
  Flow(std::vector<std::string> arguments, remoteshell::RunResult result,
       const char* username_variable = nullptr, const char* password_variable = nullptr,
       RunBody body = nullptr, std::chrono::seconds started_ago = std::chrono::seconds(0)) {
    Invocation invocation;
    invocation.started -= started_ago;
    invocation.program = "tarvik";
    invocation.arguments = arguments;
    // The process's own argument memory, as main hands it over.
    std::vector<std::vector<char>> memory;
    std::vector<char*> argv = {invocation.program.data()};
    for (const std::string& argument : arguments) {
      memory.emplace_back(argument.begin(), argument.end());
      memory.back().push_back('\0');
    }
    for (std::vector<char>& argument : memory) argv.push_back(argument.data());
    argv.push_back(nullptr);
    invocation.argv = argv.data();
    invocation.username_variable = username_variable;
    invocation.password_variable = password_variable;
    char* buffer = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    status = RunTarvik(invocation, out, stderr,
                       [&](const remoteshell::Client& client, const RemoteCommand& command,
                           remoteshell::RunStop& stop) {
                         ++runs;
                         ran_command = command.line;
                         powershell = command.powershell;
                         username = client.username();
                         password = client.password();
                         way = client.sign_in().way;
                         sealing = client.sign_in().seal_http;
                         return body ? body(stop) : result;
                       });
    std::fclose(out);
    for (const std::vector<char>& argument : memory) shown_arguments.emplace_back(argument.data());
    printed.assign(buffer, size);
    std::free(buffer);
  }
  int status = -1;
  int runs = 0;
  std::string printed;
  std::string ran_command, username, password;
  bool powershell = false;
  std::vector<std::string> shown_arguments;  // the argument memory afterwards
  remoteshell::SignIn::Way way = remoteshell::SignIn::Way::kBasic;
  bool sealing = false;
};

TEST(RunTarvikTest, RemoteResultBecomesTheStatus) {
  struct Case {
    int exit_code;
    platform::Status error;
    std::string printed;
    int status;
  };
  const Case cases[] = {
      {0, platform::OkStatus(), "", 0},
      {3, platform::OkStatus(), "", 3},
      {256, platform::OkStatus(), "", 1},
      {16001, platform::Status::Error("unknown error unexpected EOF"),
       "unknown error unexpected EOF\n", 1},
      {0, platform::Status::Error("Command has already been closed"),
       "Command has already been closed\n", 1},
  };
  for (const Case& c : cases) {
    Flow flow({"dir", "-port", "1"}, {c.exit_code, c.error});
    EXPECT_EQ(flow.runs, 1);
    EXPECT_EQ(flow.ran_command, "dir");
    EXPECT_EQ(flow.printed, c.printed) << c.exit_code;
    EXPECT_EQ(flow.status, c.status) << c.exit_code;
  }
}

TEST(RunTarvikTest, CredentialsReachTheClient) {
  struct Case {
    std::vector<std::string> arguments;
    const char* username_variable;
    const char* password_variable;
    std::string username;
    std::string password;
  };
  const Case cases[] = {
      {{"dir"}, "envuser", "envpass", "envuser", "envpass"},
      {{"-username=", "-password", "", "dir"}, "envuser", "envpass", "", ""},
      {{"-username", "alice", "dir"}, "envuser", nullptr, "alice", ""},
      // "c2VjcmV0Cg==" is "secret" and a line feed.
      {{"-encoded", "dir"}, "", "c2VjcmV0Cg==", "", "secret"},
      {{"-encoded", "-password=c2Vj\ncmV0", "dir"}, nullptr, "!!", "", "secret"},
  };
  for (const Case& c : cases) {
    Flow flow(c.arguments, {}, c.username_variable, c.password_variable);
    ASSERT_EQ(flow.runs, 1) << flow.printed;
    EXPECT_EQ(flow.username, c.username);
    EXPECT_EQ(flow.password, c.password);
  }
}

// Every -password value is overwritten in the argument memory, whatever
// its form, and the client still gets the last one.
TEST(RunTarvikTest, PasswordsLeaveTheArgumentMemory) {
  Flow flow({"-password", "hunter2", "-username=u", "--password=x", "-password=", "dir"}, {});
  ASSERT_EQ(flow.runs, 1) << flow.printed;
  EXPECT_EQ(flow.password, "");
  EXPECT_EQ(flow.shown_arguments, (std::vector<std::string>{"-password", "*******", "-username=u",
                                                            "--password=*", "-password=", "dir"}));
  // Also when the run goes no further.
  Flow version({"-password", "hunter2", "-version"}, {});
  EXPECT_EQ(version.shown_arguments,
            (std::vector<std::string>{"-password", "*******", "-version"}));
}

TEST(RunTarvikTest, NtlmIsTheWayOfSigningIn) {
  using Way = remoteshell::SignIn::Way;
  Flow ntlm({"-ntlm", "dir"}, {});
  EXPECT_EQ(ntlm.way, Way::kNtlm);
  EXPECT_TRUE(ntlm.sealing);
  Flow plain({"-ntlm", "-noencryption", "dir"}, {});
  EXPECT_EQ(plain.way, Way::kNtlm);
  EXPECT_FALSE(plain.sealing);
  EXPECT_EQ(Flow({"dir"}, {}).way, Way::kBasic);
  EXPECT_FALSE(remoteshell::DefaultParameters().TransportDecorator);
}

TEST(RunTarvikTest, NothingRunsAfterAFailedStep) {
  // A duration needs a unit, so "5" fails in PlanRemoteRun, before a client exists.
  Flow flow({"-timeout", "5", "dir"}, {});
  EXPECT_EQ(flow.runs, 0);
  EXPECT_EQ(flow.printed, "time: invalid duration \"5\"\n");
  EXPECT_EQ(flow.status, 1);
}

// -ps: the script goes as the encoded command line, before which a script
// the host cannot take fails with nothing run.
TEST(RunTarvikTest, PowerShellScriptsBecomeTheirCommandLine) {
  Flow script({"-ps", "Get-Service spooler"}, {});
  EXPECT_EQ(script.runs, 1);
  EXPECT_TRUE(script.powershell);
  EXPECT_EQ(script.ran_command,
            remoteshell::powershell::EncodedCommandLine("Get-Service spooler").value());
  Flow plain({"Get-Service spooler"}, {});
  EXPECT_FALSE(plain.powershell);
  EXPECT_EQ(plain.ran_command, "Get-Service spooler");

  struct Case {
    std::vector<std::string> arguments;
    std::string printed;
    int status;
  };
  const Case cases[] = {
      {{"-ps", std::string(3006, 'x')},
       "script too long: its command line would be 8194 characters, the host takes at most "
       "8191\n",
       1},
      {{"-ps", "-failstatus", "3", std::string(5000, 'x')},
       "script too long: its command line would be 13510 characters, the host takes at most "
       "8191\n",
       3},
      {{"-ps", "caf\xc3"}, "script is not valid UTF-8: bad byte at offset 3\n", 1},
      // The command's own check comes first.
      {{"-ps", ""}, "ERROR: Please enter the command to execute on the command line\n", 1},
  };
  for (const Case& c : cases) {
    Flow flow(c.arguments, {});
    EXPECT_EQ(flow.runs, 0);
    EXPECT_EQ(flow.printed, c.printed);
    EXPECT_EQ(flow.status, c.status);
  }
  EXPECT_EQ(Flow({"-ps", std::string(3005, 'x')}, {}).runs, 1);
}

// A run that raises `signal` (0: none) and then waits for its stop.
RunBody stoppedBy(int signal) {
  return [signal](remoteshell::RunStop& stop) {
    if (signal != 0) kill(getpid(), signal);
    stop.WaitUntil([&] { return stop.Stopped(); },
                   std::chrono::steady_clock::now() + std::chrono::seconds(20));
    if (!stop.Stopped()) return remoteshell::RunResult{0, platform::Status::Error("not stopped")};
    return stop.result();
  };
}

TEST(RunTarvikTest, SignalsAndTheDeadlineStopTheRun) {
  struct Case {
    std::vector<std::string> arguments;
    int signal;
    std::chrono::seconds started_ago;
    std::string printed;
    int status;
  };
  const Case cases[] = {
      {{"dir"}, SIGINT, {}, "", 130},
      {{"dir"}, SIGTERM, {}, "", 143},
      {{"dir"}, SIGHUP, {}, "", 129},
      {{"-deadline", "300ms", "dir"}, 0, {}, "deadline of 300ms exceeded\n", 124},
      // Counted from the program's start: already over when the run begins.
      {{"-deadline=90s", "dir"}, 0, std::chrono::seconds(91), "deadline of 1m30s exceeded\n",
       124},
      {{"-deadline=1.5h", "dir"}, 0, std::chrono::seconds(5401),
       "deadline of 1h30m0s exceeded\n", 124},
  };
  for (const Case& c : cases) {
    Flow flow(c.arguments, {}, nullptr, nullptr, stoppedBy(c.signal), c.started_ago);
    EXPECT_EQ(flow.printed, c.printed) << c.arguments[0];
    EXPECT_EQ(flow.status, c.status) << c.arguments[0];
  }
  // After the run the signals have their default effect again.
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction now {};
    sigaction(signal, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL) << signal;
  }
}

TEST(RunTarvikTest, ARunWithinItsDeadlineEndsAsItWould) {
  Flow flow({"-deadline", "1h", "dir"}, {3, platform::OkStatus()});
  EXPECT_EQ(flow.status, 3);
  EXPECT_EQ(flow.printed, "");
}

}  // namespace
}  // namespace tarvik
