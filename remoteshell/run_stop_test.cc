// Runs stopped from another task, through a real client against the
// stand-in: what is sent (Signal `terminate` for the command, then Delete),
// what the run returns, what reached the writers, and that every wait of
// the clean-up is bounded.
#include "remoteshell/run_stop.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/io/fd_stream.h"
#include "remoteshell/client.h"
#include "remoteshell/run.h"
#include "standin/standin_process.h"

namespace remoteshell {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

class StringWriter : public platform::Writer {
 public:
  platform::IoResult Write(std::string_view bytes) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.append(bytes);
    return {bytes.size(), false, platform::OkStatus()};
  }
  std::string text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

struct Fixture {
  std::unique_ptr<standin::StandinProcess> service;
  std::unique_ptr<Client> client;
};

Fixture start(const std::vector<std::string>& args, std::chrono::nanoseconds timeout) {
  Fixture f;
  auto service = standin::StandinProcess::Start(args);
  EXPECT_TRUE(service.ok()) << service.message();
  if (!service.ok()) return f;
  f.service = std::move(*service);
  Endpoint endpoint =
      NewEndpoint("127.0.0.1", f.service->port(), false, false, "", timeout);
  auto client = NewClientWithParameters(endpoint, "user", "pass", DefaultParameters());
  EXPECT_TRUE(client.ok()) << client.message();
  if (client.ok()) f.client = std::move(*client);
  return f;
}

const RunResult kStopped{130, platform::OkStatus()};

// Runs `command` on the fixture's client, with `input` copied to it when
// given, stopped from another task once the service has received `count`
// requests of `action`.
RunResult runStoppedAt(const Fixture& f, const std::string& action, size_t count,
                       const std::string& command, StringWriter& out, StringWriter& err,
                       platform::Reader* input = nullptr) {
  RunStop stop;
  std::thread stopper([&] {
    f.service->AwaitRequests(action, count);
    stop.Stop(kStopped);
  });
  RunResult result = input != nullptr
                         ? remoteshell::RunWithInput(*f.client, command, out, err, *input, &stop)
                         : remoteshell::Run(*f.client, command, out, err, &stop);
  stopper.join();
  return result;
}

// The run is stopped once the command has printed and is silent; with and
// without input being forwarded from a pipe that stays open.
TEST(RunStopTest, StopsARunningCommandWithSignalThenDelete) {
  for (bool with_input : {false, true}) {
    SCOPED_TRACE(with_input ? "RunWithInput" : "Run");
    Fixture f = start({}, seconds(60));
    ASSERT_NE(f.client, nullptr);
    StringWriter out, err;
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    platform::FdReader reader(input[0]);
    const std::string command = with_input ? "out=before;wait" : "out=before;silent=60000";
    Clock::time_point began = Clock::now();
    // The second Receive is held.
    RunResult result =
        runStoppedAt(f, "receive", 2, command, out, err, with_input ? &reader : nullptr);
    close(input[0]);
    close(input[1]);
    EXPECT_LT(Clock::now() - began, seconds(8));
    EXPECT_EQ(result.exit_code, 130);
    EXPECT_TRUE(result.error.ok()) << result.error.message();
    EXPECT_EQ(out.text(), "before");

    std::vector<std::string> actions = f.service->Actions();
    ASSERT_GE(actions.size(), 4u);
    EXPECT_EQ(actions.end()[-2], "signal");
    EXPECT_EQ(actions.back(), "delete");
    std::vector<standin::RecordedRequest> signals = f.service->Requests("signal");
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0].code,
              "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/signal/terminate");
    EXPECT_EQ(signals[0].command, standin::CommandIdOf(f.service->Requests("receive")[0]));
    for (const standin::RecordedRequest& send : f.service->Requests("send")) {
      EXPECT_EQ(send.body.find("End=\"true\""), std::string::npos);
    }
  }
}

TEST(RunStopTest, StoppedBeforeTheFirstRequestSendsNothing) {
  Fixture f = start({}, seconds(60));
  ASSERT_NE(f.client, nullptr);
  StringWriter out, err;
  RunStop stop;
  stop.Stop(kStopped);
  RunResult result = remoteshell::Run(*f.client, "out=never", out, err, &stop);
  EXPECT_EQ(result.exit_code, 130);
  EXPECT_TRUE(f.service->Actions().empty());
}

// A stop while Create is in flight waits for its answer and deletes the
// shell it names; no command is started.
TEST(RunStopTest, StoppedDuringCreateDeletesTheShellItNames) {
  Fixture f = start({"--fault", "create:delay=1500"}, seconds(60));
  ASSERT_NE(f.client, nullptr);
  StringWriter out, err;
  RunResult result = runStoppedAt(f, "create", 1, "out=never", out, err);
  EXPECT_EQ(result.exit_code, 130);
  EXPECT_EQ(f.service->Actions(), (std::vector<std::string>{"create", "delete"}));
}

// Neither the Signal nor the Delete is ever answered: each waits the
// client's timeout and is abandoned.
TEST(RunStopTest, UnansweredCleanUpRequestsWaitTheTimeoutEach) {
  Fixture f = start({"--fault", "signal:hang", "--fault", "delete:hang"}, seconds(1));
  ASSERT_NE(f.client, nullptr);
  StringWriter out, err;
  Clock::time_point began = Clock::now();
  RunResult result = runStoppedAt(f, "receive", 1, "silent=60000", out, err);
  Clock::duration took = Clock::now() - began;
  EXPECT_EQ(result.exit_code, 130);
  EXPECT_GE(took, milliseconds(1900));
  EXPECT_LT(took, seconds(6));
  std::vector<std::string> actions = f.service->Actions();
  EXPECT_EQ(actions.end()[-2], "signal");
  EXPECT_EQ(actions.back(), "delete");
}

// A stop after the command is done, while the run waits for its input copy,
// still deletes the shell; no Signal goes to a finished command.
TEST(RunStopTest, StoppedAfterTheCommandEndedSendsNoSignal) {
  Fixture f = start({"--fault", "delete:delay=1500"}, seconds(60));
  ASSERT_NE(f.client, nullptr);
  StringWriter out, err;
  RunResult result = runStoppedAt(f, "delete", 1, "out=done;exit=3", out, err);
  EXPECT_EQ(result.exit_code, 130);
  EXPECT_EQ(out.text(), "done");
  EXPECT_TRUE(f.service->Requests("signal").empty());
  EXPECT_EQ(f.service->Actions().back(), "delete");
}

}  // namespace
}  // namespace remoteshell
