// tarvik -ps end to end: the script reaches the stand-in's powershell.exe
// byte for byte, its records come out on standard error as text however the
// service cuts them, standard error that is not (or stops being) CLIXML
// comes out as it was sent, and a script the host cannot take is refused
// before anything is sent. Under -ntlm with sealing, and when a signal or
// the deadline stops the run in the middle of a record.
#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/case_name.h"
#include "platform/testing/process.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace tarvik {
namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::StdinMode;
using standin::StandinProcess;
using standin::TarvikProcess;
using standin::kWriteErrorTail;

const char kCommandLead[] = "powershell.exe -NoLogo -NoProfile -NonInteractive -EncodedCommand ";

ProcessOptions scriptRun(const StandinProcess& service, const std::string& script,
                         std::vector<std::string> options = {}) {
  options.push_back("-ps");
  options.push_back(script);
  ProcessOptions run = standin::TarvikOptions(service, options);
  run.timeout_ms = 15000;
  return run;
}

struct ScriptCase {
  std::string name;
  std::string script;  // in the stand-in's script language
  std::string out;
  std::string err;
  int status;
};

void PrintTo(const ScriptCase& c, std::ostream* os) { *os << c.name; }

class ScriptRunTest : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(ScriptRunTest, StreamsAndStatus) {
  const ScriptCase& c = GetParam();
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  ProcessResult result = RunProcess(scriptRun(*service, c.script));
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
  EXPECT_EQ(result.exit_status, c.status);
  std::vector<standin::RecordedRequest> commands = service->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].script, c.script);
}

const ScriptCase kScripts[] = {
    {"exit code", "out=up;exit=3;out=never", "up\r\n", "", 3},
    {"terminating error", "throw=disk gone;out=never", "",
     "disk gone\r\nAt line:1 char:1\r\n"
     "    + CategoryInfo          : OperationStopped: (disk gone:String) [], RuntimeException\r\n"
     "    + FullyQualifiedErrorId : disk gone\r\n",
     1},
    {"each record kind",
     "error=no spooler;warning=disk <10% & \"_x\" caf\xc3\xa9\\t\xf0\x9f\x98\x80;verbose=v;"
     "debug=d;information=all done;progress=counting;out=done",
     "done\r\n",
     std::string("no spooler\r\n") + kWriteErrorTail +
         "WARNING: disk <10% & \"_x\" caf\xc3\xa9\t\xf0\x9f\x98\x80\r\n"
         "VERBOSE: v\r\nDEBUG: d\r\nINFORMATION: all done\r\n",
     0},
    {"an error record last fails the script", "out=x;error=e", "x\r\n",
     std::string("e\r\n") + kWriteErrorTail, 1},
    {"records in documents of their own", "warning=a;objs;warning=b", "",
     "WARNING: a\r\nWARNING: b\r\n", 0},
    {"a record across two answers", "warning=one;split=<S S=\"verb;verbose=two", "",
     "WARNING: one\r\nVERBOSE: two\r\n", 0},
    {"an escape across two answers", "split=_x000D__x00;error=e", "",
     std::string("e\r\n") + kWriteErrorTail, 1},
    {"an escape across two stream elements", "warning=w;piece=__x00;warning=a_\\nb", "",
     "WARNING: w\r\nWARNING: a_\nb\r\n", 0},
    {"the header across two answers", "split=#< CL;warning=w", "", "WARNING: w\r\n", 0},
    {"output a byte per answer", "chunk=1;warning=w;information=i", "",
     "WARNING: w\r\nINFORMATION: i\r\n", 0},
    {"not CLIXML", "raw=plain text\\r\\n;warning=ignored", "",
     "plain text\r\n#< CLIXML\r\n<Objs Version=\"1.1.0.1\" "
     "xmlns=\"http://schemas.microsoft.com/powershell/2004/04\"><S S=\"warning\">ignored</S>"
     "</Objs>",
     0},
    {"shorter than the header", "raw=#<", "", "#<", 0},
    {"broken between records", "warning=one;raw=<oops/>;warning=two", "",
     "WARNING: one\r\n<oops/><S S=\"warning\">two</S></Objs>", 0},
    {"broken in a record across two answers",
     "warning=one;split=&bad;;raw=<S S=\"warning\">x&bad\\;y</S>;warning=two", "",
     "WARNING: one\r\n<S S=\"warning\">x&bad;y</S><S S=\"warning\">two</S></Objs>", 0},
};

INSTANTIATE_TEST_SUITE_P(PowerShell, ScriptRunTest, ::testing::ValuesIn(kScripts),
                         platform::testing::CaseName());

// The script travels as UTF-16 base64 and arrives as it was typed: no
// quoting for cmd.exe or PowerShell was needed.
TEST(PowerShellTest, TheScriptArrivesByteForByte) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  const std::string text = "\"double\" 'single' $env:COMPUTERNAME | & 100% \xc3\xa9\xe2\x82\xac"
                           "\xf0\x9f\x98\x80 `n";
  ProcessResult result = RunProcess(scriptRun(*service, "out=" + text));
  EXPECT_EQ(result.exit_status, 0) << result.out << result.err;
  EXPECT_EQ(result.out, text + "\r\n");
  std::vector<standin::RecordedRequest> commands = service->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].script, "out=" + text);
  EXPECT_TRUE(commands[0].script_prefixed);
  EXPECT_EQ(commands[0].command_line.rfind(kCommandLead, 0), 0u) << commands[0].command_line;
}

TEST(PowerShellTest, TheScriptReadsStandardInput) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  ProcessOptions run = scriptRun(*service, "echo-input;warning=read");
  run.stdin_mode = StdinMode::kBytes;
  run.stdin_bytes = "first line\nsecond\n";
  ProcessResult result = RunProcess(run);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out, "first line\nsecond\n");
  EXPECT_EQ(result.err, "WARNING: read\r\n");
}

// The longest script the host takes runs; one character more is refused
// with nothing sent, with -failstatus's status.
TEST(PowerShellTest, AScriptTooLongIsRefusedBeforeAnythingIsSent) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  const std::string longest = "out=" + std::string(3001, 'x');
  ProcessResult taken = RunProcess(scriptRun(*service, longest));
  EXPECT_EQ(taken.exit_status, 0) << taken.out;
  EXPECT_EQ(taken.out, std::string(3001, 'x') + "\r\n");
  std::vector<standin::RecordedRequest> commands = service->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].command_line.size(), 8190u);

  auto untouched = standin::StartService();
  ASSERT_NE(untouched, nullptr);
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{}, {"-failstatus", "3"}}) {
    ProcessResult refused = RunProcess(scriptRun(*untouched, longest + "x", options));
    EXPECT_EQ(refused.exit_status, options.empty() ? 1 : 3);
    EXPECT_EQ(refused.out,
              "script too long: its command line would be 8194 characters, the host takes at "
              "most 8191\n");
    EXPECT_EQ(refused.err, "");
  }
  EXPECT_TRUE(untouched->Requests().empty());
}

// A stock host's setting: NTLM, every message sealed.
TEST(PowerShellTest, RunsUnderSealedNtlm) {
  auto service = standin::StartService({"--auth", "negotiate", "--encrypt"});
  ASSERT_NE(service, nullptr);
  const std::string script = "out=ok;warning=w;split=_x000D_;error=e;exit=2";
  ProcessResult result = RunProcess(
      scriptRun(*service, script, {"-ntlm", "-username", "user", "-password", "pass"}));
  EXPECT_EQ(result.exit_status, 2) << result.out;
  EXPECT_EQ(result.out, "ok\r\n");
  EXPECT_EQ(result.err, std::string("WARNING: w\r\ne\r\n") + kWriteErrorTail);
  std::vector<standin::RecordedRequest> commands = service->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_TRUE(commands[0].sealed);
  EXPECT_EQ(commands[0].refused, "");
  EXPECT_EQ(commands[0].script, script);
}

// A run that ends while a record is half there (stopped, or failed) still
// writes what it decoded, then the record's raw bytes, and ends as it would.
TEST(PowerShellTest, AnEarlyEndWritesTheUnfinishedRecordAsItCame) {
  struct Case {
    std::vector<std::string> service;
    std::vector<std::string> options;
    int signal;  // sent once the record's start has arrived; 0: none
    std::string out_prefix;
    int status;
  };
  const Case cases[] = {
      {{}, {}, SIGTERM, "", 143},
      {{}, {"-deadline", "2s"}, 0, "deadline of 2s exceeded\n", 124},
      // The Receive after the record's start gets no answer.
      {{"--fault", "receive:drop@2"}, {}, 0, "unknown error ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto service = standin::StartService(c.service);
    ASSERT_NE(service, nullptr);
    auto tarvik = TarvikProcess::Start(
        scriptRun(*service, "warning=first;hang=<S S=\"warning\">sec;warning=second", c.options));
    ASSERT_TRUE(tarvik.ok()) << tarvik.message();
    // The second Receive goes out once the first answer's output is taken.
    ASSERT_TRUE(service->AwaitRequests("receive", 2));
    if (c.signal != 0) (*tarvik)->Send(c.signal);
    EXPECT_EQ((*tarvik)->Wait(), c.status);
    EXPECT_EQ((*tarvik)->out().rfind(c.out_prefix, 0), 0u) << (*tarvik)->out();
    EXPECT_EQ((*tarvik)->err(), "WARNING: first\r\n<S S=\"warning\">sec");
    EXPECT_EQ(service->Actions().back(), "delete");
  }
}

}  // namespace
}  // namespace tarvik
