// In-process tests of the command lifecycle against the stand-in service,
// with a real client: the input writer's chunking, the checks, Close, and the
// order in which the receive loop hands output to the two readers.
#include "remoteshell/command.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64/base64.h"
#include "remoteshell/client.h"
#include "remoteshell/shell.h"
#include "standin/standin_process.h"

namespace remoteshell {
namespace {

using Clock = std::chrono::steady_clock;

class CommandTest : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& args = {}, Parameters params = DefaultParameters()) {
    auto service = standin::StandinProcess::Start(args);
    ASSERT_TRUE(service.ok()) << service.message();
    service_ = std::move(*service);
    Endpoint endpoint = NewEndpoint("127.0.0.1", service_->port(), false, false, "",
                                    std::chrono::seconds(10));
    auto client = NewClientWithParameters(endpoint, "user", "pass", params);
    ASSERT_TRUE(client.ok()) << client.message();
    client_ = std::move(*client);
    auto shell = CreateShell(*client_);
    ASSERT_TRUE(shell.ok()) << shell.message();
    shell_ = std::move(*shell);
  }

  std::unique_ptr<Command> execute(std::string_view line) {
    auto command = shell_->Execute(line);
    EXPECT_TRUE(command.ok()) << command.message();
    return command.ok() ? std::move(*command) : nullptr;
  }

  // Sizes of the input carried by each recorded Send, in order.
  std::vector<size_t> sendSizes() {
    std::vector<size_t> sizes;
    for (const auto& send : service_->Requests("send")) {
      size_t tag = send.body.find("Stream ");
      size_t start = send.body.find('>', tag);
      size_t end = send.body.find('<', start);
      if (tag == std::string::npos || start == std::string::npos || end == std::string::npos) {
        sizes.push_back(0);
        continue;
      }
      auto decoded = platform::base64::Decode(send.body.substr(start + 1, end - start - 1));
      sizes.push_back(decoded.ok() ? decoded->size() : 0);
    }
    return sizes;
  }

  std::unique_ptr<standin::StandinProcess> service_;
  std::unique_ptr<Client> client_;
  std::unique_ptr<Shell> shell_;
};

TEST_F(CommandTest, WriteCutsInputIntoEnvelopeSizedChunks) {
  start();
  auto command = execute("wait");
  ASSERT_NE(command, nullptr);
  std::string input(200000, 'i');
  platform::IoResult r = command->Stdin().Write(input);
  EXPECT_EQ(r.count, 200000u);
  EXPECT_TRUE(r.status.ok());
  EXPECT_FALSE(r.eof);
  EXPECT_EQ(sendSizes(), (std::vector<size_t>{152600, 47400}));
  EXPECT_EQ(command->Stdin().Write("").count, 0u);  // sends nothing
  EXPECT_EQ(sendSizes().size(), 2u);
}

TEST_F(CommandTest, FailedSendEndsTheWriteShortWithoutAnError) {
  start({"--fault", "send:http500@2"});
  auto command = execute("wait");
  ASSERT_NE(command, nullptr);
  platform::IoResult r = command->Stdin().Write(std::string(200000, 'i'));
  EXPECT_EQ(r.count, 152600u);
  EXPECT_TRUE(r.status.ok());
  EXPECT_FALSE(r.eof);
}

TEST_F(CommandTest, WriteAfterCloseSendsNothing) {
  start();
  auto command = execute("wait");
  ASSERT_NE(command, nullptr);
  EXPECT_TRUE(command->Stdin().Close().ok());
  platform::IoResult r = command->Stdin().Write("late");
  EXPECT_EQ(r.count, 0u);
  EXPECT_TRUE(r.eof);
  EXPECT_TRUE(r.status.ok());
  EXPECT_TRUE(service_->Requests("send").empty());
}

TEST_F(CommandTest, TooSmallAnEnvelopeFailsAtOnce) {
  start({}, NewParameters("PT60S", "en-US", 1000));
  auto command = execute("wait");
  ASSERT_NE(command, nullptr);
  platform::IoResult r = command->Stdin().Write("x");
  EXPECT_EQ(r.count, 0u);
  EXPECT_EQ(r.status.message(), "envelope size 1000 leaves no room for input");
  EXPECT_TRUE(service_->Requests("send").empty());
}

TEST_F(CommandTest, EndInputLetsACatCommandFinish) {
  start();
  auto command = execute("cat");
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->Stdin().Write("echo me").count, 7u);
  EXPECT_TRUE(command->Stdin().EndInput().ok());
  std::string out;
  char buffer[64];
  for (;;) {
    platform::IoResult r = command->Stdout().Read(buffer, sizeof buffer);
    out.append(buffer, r.count);
    if (r.eof || !r.status.ok()) break;
  }
  command->Wait();
  EXPECT_EQ(out, "echo me");
  EXPECT_EQ(command->ExitCode(), 0);
  EXPECT_TRUE(command->err().ok());
  auto sends = service_->Requests("send");
  ASSERT_EQ(sends.size(), 2u);
  EXPECT_EQ(sends[0].body.find("End="), std::string::npos);
  EXPECT_TRUE(std::regex_search(
      sends[1].body, std::regex(R"(<\w+:Stream Name="stdin" CommandId="[^"]+" End="true"/>)")))
      << sends[1].body;
}

TEST_F(CommandTest, CloseTwiceSignalsTwiceAndStopsTheLoop) {
  start();
  auto command = execute("wait");
  ASSERT_NE(command, nullptr);
  EXPECT_TRUE(command->Close().ok());
  EXPECT_TRUE(command->Stdout().Close().ok());
  command->Wait();
  EXPECT_EQ(service_->Requests("signal").size(), 2u);
  // A cancelled loop closes both streams without an error.
  char c;
  EXPECT_TRUE(command->Stdout().Read(&c, 1).eof);
  EXPECT_TRUE(command->Stderr().Read(&c, 1).eof);
  EXPECT_TRUE(command->err().ok());
}

// Destroying a command whose Receive the service holds signals it, so the
// service ends the command and answers the Receive instead of holding it to
// the end of the operation timeout.
TEST_F(CommandTest, DestroyingARunningCommandSignalsItFirst) {
  start({"--max-hold", "2"});
  auto command = execute("wait");
  ASSERT_NE(command, nullptr);
  ASSERT_TRUE(service_->AwaitRequests("receive"));
  command.reset();
  EXPECT_EQ(service_->Requests("signal").size(), 1u);
}

// The loop hands over an answer's stdout before its stderr: while the test
// holds back the last byte of stdout, the loop's write of it is pending, and a
// round trip of the test's own through the service gives a loop that offered
// stderr as well the time to do so.
TEST_F(CommandTest, StdoutOfAnAnswerIsTakenBeforeItsStderrIsOffered) {
  start();
  // One answer carrying stderr first in document order, then stdout.
  auto command = execute("err=E1;out=O1;exit=2");
  ASSERT_NE(command, nullptr);
  Clock::time_point stderr_arrived;
  std::string err;
  std::thread stderr_reader([&] {
    char buffer[16];
    platform::IoResult r = command->Stderr().Read(buffer, sizeof buffer);
    stderr_arrived = Clock::now();
    err.assign(buffer, r.count);
    while (!r.eof && r.status.ok()) r = command->Stderr().Read(buffer, sizeof buffer);
  });
  char buffer[16];
  platform::IoResult r = command->Stdout().Read(buffer, 1);
  EXPECT_EQ(std::string(buffer, r.count), "O");
  EXPECT_TRUE(CreateShell(*client_).ok());
  Clock::time_point rest_taken = Clock::now();
  r = command->Stdout().Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, r.count), "1");
  stderr_reader.join();
  EXPECT_EQ(err, "E1");
  EXPECT_GT(stderr_arrived, rest_taken);
  EXPECT_TRUE(command->Stdout().Read(buffer, sizeof buffer).eof);
  command->Wait();
  EXPECT_EQ(command->ExitCode(), 2);
}

// The loop holds an answer's output until the reader has taken all of it,
// and only then asks for more. With half of the first answer taken, the test
// makes a request of its own; a loop that asked for more before the rest was
// taken would have sent its Receive before that request, and it arrives after.
TEST_F(CommandTest, NoReceiveIsSentUntilTheOutputOfTheLastOneIsTaken) {
  start();
  auto command = execute("chunk=4;out=AAAABBBB;exit=1");
  ASSERT_NE(command, nullptr);
  char buffer[2];
  platform::IoResult r = command->Stdout().Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, r.count), "AA");
  EXPECT_TRUE(CreateShell(*client_).ok());
  r = command->Stdout().Read(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, r.count), "AA");
  std::string rest;
  char block[16];
  for (r = command->Stdout().Read(block, sizeof block); r.count > 0;
       r = command->Stdout().Read(block, sizeof block)) {
    rest.append(block, r.count);
  }
  EXPECT_TRUE(r.eof);
  EXPECT_EQ(rest, "BBBB");
  command->Wait();
  EXPECT_EQ(command->ExitCode(), 1);
  std::vector<standin::RecordedRequest> receives = service_->Requests("receive");
  std::vector<standin::RecordedRequest> creates = service_->Requests("create");
  ASSERT_GE(receives.size(), 2u);
  ASSERT_EQ(creates.size(), 2u);  // the fixture's shell, then the test's own request
  EXPECT_GT(receives[1].at, creates[1].at);
}

TEST(CommandChecks, FailBeforeAnyRequestInThisOrder) {
  struct Case {
    std::string shell_id;
    std::string id;
    std::string error;
  } cases[] = {
      {"", "", "Command has already been closed"},
      {"", "c1", "Command has no associated shell"},
      {"shell-1", "c1", "Command has no associated client"},
  };
  for (const Case& c : cases) {
    auto command = newCommand(nullptr, c.shell_id, c.id);
    EXPECT_EQ(command->check().message(), c.error);
    EXPECT_EQ(command->Close().message(), c.error);
    EXPECT_EQ(command->sendInput("x").message(), c.error);
    // The receive loop fails its first round: both readers get the error.
    command->Wait();
    EXPECT_EQ(command->err().message(), c.error);
    EXPECT_EQ(command->ExitCode(), 0);
    char buffer[4];
    platform::IoResult r = command->Stdout().Read(buffer, sizeof buffer);
    EXPECT_EQ(r.count, 0u);
    EXPECT_EQ(r.status.message(), c.error);
    EXPECT_EQ(command->Stderr().Read(buffer, sizeof buffer).status.message(), c.error);
    // A failed Send counts as "not sent": a short count, no error.
    platform::IoResult w = command->Stdin().Write("input");
    EXPECT_EQ(w.count, 0u);
    EXPECT_TRUE(w.status.ok());
  }
}

}  // namespace
}  // namespace remoteshell
