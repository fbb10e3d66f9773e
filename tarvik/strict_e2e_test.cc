// The real tarvik program against a stand-in service that tempts it to
// bend the protocol: sealing keys weaker than 128 bits, answers with bytes
// after their root element, command lines that XML would not carry as they
// are. tarvik refuses what it must, before it sends anything that matters,
// cleans up after itself, and sends what it is given byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using standin::RecordedRequest;
using standin::StandinProcess;

// tarvik with `extra`, the account on its command line, and `command`.
ProcessOptions strict(const StandinProcess& service, const std::vector<std::string>& extra,
                      const std::string& command) {
  std::vector<std::string> args = {"-username", "user", "-password", "pass"};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(command);
  ProcessOptions options = standin::TarvikOptions(service, args);
  options.timeout_ms = 20000;
  return options;
}

// A service that grants 56- or 40-bit sealing keys only is refused once its
// CHALLENGE is in: the AUTHENTICATE never goes, and with it no message.
// Without sealing the keys are not used, and the run goes on.
TEST(StrictNtlm, SealingNeeds128BitKeys) {
  for (const char* bits : {"56", "40"}) {
    SCOPED_TRACE(bits);
    auto service = StandinProcess::Start({"--auth", "ntlm", "--key-bits", bits});
    ASSERT_TRUE(service.ok()) << service.message();
    ProcessResult result = RunProcess(strict(**service, {"-ntlm"}, "out=x"));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "unknown error NTLM: the service does not agree to 128-bit keys\n");
    std::vector<RecordedRequest> requests = (*service)->Requests();
    ASSERT_EQ(requests.size(), 2u);  // no credentials, then NEGOTIATE
    for (const RecordedRequest& request : requests) EXPECT_EQ(request.body, "");

    ProcessResult plain = RunProcess(strict(**service, {"-ntlm", "-noencryption"}, "out=x"));
    EXPECT_EQ(plain.exit_status, 0) << plain.out;
    EXPECT_EQ(plain.out, "x");
  }
}

// Bytes after an answer's root element are not XML, whichever way the
// answer is read: a short one in one pass, a long one as it arrives. The
// shell is deleted all the same.
TEST(StrictAnswers, NulsAfterTheEnvelopeAreRefused) {
  struct Case {
    const char* nuls;
    const char* command;
  } cases[] = {
      {"receive:nuls=1", "out=short;exit=3"},
      {"receive:nuls=4096", "out=short;exit=3"},
      {"receive:nuls=1", "outbytes=70000;exit=3"},
      {"receive:nuls=4096", "outbytes=70000;exit=3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.nuls) + " " + c.command);
    auto service = StandinProcess::Start({"--fault", c.nuls});
    ASSERT_TRUE(service.ok()) << service.message();
    ProcessResult result = RunProcess(strict(**service, {}, c.command));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, "XML syntax error on line 1: Extra content at the end of the document\n");
    std::vector<std::string> actions = (*service)->Actions();
    ASSERT_FALSE(actions.empty());
    EXPECT_EQ(actions.back(), "delete");
  }
}

// A command line reaches the service as it was given, carriage returns
// included: the stand-in's script prints its text back.
TEST(StrictRequests, CarriageReturnsInTheCommandLineArrive) {
  auto service = StandinProcess::Start();
  ASSERT_TRUE(service.ok()) << service.message();
  const std::string command = "out=one\r\ntwo\rthree\r\r\nfour;exit=2";
  ProcessResult result = RunProcess(strict(**service, {}, command));
  EXPECT_EQ(result.exit_status, 2) << result.out;
  EXPECT_EQ(result.out, "one\r\ntwo\rthree\r\r\nfour");
  std::vector<RecordedRequest> commands = (*service)->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].command_line, command);
}

}  // namespace
