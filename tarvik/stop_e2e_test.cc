// The real tarvik program stopped by signals and by -deadline, against the
// stand-in service: the exit status, what was written, which requests went
// out (a Signal `terminate` for the command, then the Delete of the shell),
// and how long the program took to exit after the stop. The clean-up's
// bound is 10 seconds; the limits below leave room for a loaded machine
// while still telling a bounded clean-up from a wait for the service.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using standin::RecordedRequest;
using standin::StandinProcess;
using standin::TarvikProcess;
using Clock = TarvikProcess::Clock;

const char kTerminate[] = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/signal/terminate";

// The clean-up's bound, and what a bounded exit may take beyond the moment
// it was due.
constexpr seconds kCleanupBound{10};
constexpr seconds kSlack{3};

// tarvik with `args` (the command last) started against `service`.
std::unique_ptr<TarvikProcess> launch(const StandinProcess& service,
                                      const std::vector<std::string>& args,
                                      bool piped_input = false) {
  auto tarvik = TarvikProcess::Start(standin::TarvikOptions(service, args), piped_input);
  EXPECT_TRUE(tarvik.ok()) << tarvik.message();
  return tarvik.ok() ? std::move(*tarvik) : nullptr;
}

// The Signal went to the command the service started, and the Delete came
// last. A request given up before the Signal went out may be recorded after
// it by a service slow to read it (it came on a connection of its own);
// the service saw that it was given up.
void expectSignalThenDelete(const StandinProcess& service) {
  std::vector<RecordedRequest> signals = service.Requests("signal");
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].code, kTerminate);
  std::vector<RecordedRequest> receives = service.Requests("receive");
  ASSERT_FALSE(receives.empty());
  EXPECT_EQ(signals[0].command, CommandIdOf(receives[0]));
  std::vector<RecordedRequest> requests = service.Requests();
  auto signal = std::find_if(requests.begin(), requests.end(),
                             [](const RecordedRequest& r) { return r.action == "signal"; });
  ASSERT_NE(signal, requests.end());
  std::vector<std::string> after;  // the actions after the Signal, of requests not given up
  for (auto request = signal + 1; request != requests.end(); ++request) {
    if (!request->given_up) {
      after.push_back(request->action);
      continue;
    }
    SCOPED_TRACE("given up: " + request->action);
    EXPECT_NE(request->conn, signal->conn);
    EXPECT_NE(request->action, "delete");
  }
  EXPECT_EQ(after, std::vector<std::string>{"delete"});
}

TEST(StopBySignalTest, DuringASilentCommand) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    auto service = standin::StartService();
    ASSERT_NE(service, nullptr);
    auto tarvik = launch(*service, {"out=before\\n;silent=60000"});
    ASSERT_NE(tarvik, nullptr);
    ASSERT_TRUE(service->AwaitRequests("receive", 2));  // the second is held
    tarvik->Send(signal);
    EXPECT_EQ(tarvik->Wait(), 128 + signal);
    EXPECT_LT(tarvik->Elapsed(), seconds(3));
    EXPECT_EQ(tarvik->out(), "before\n");
    EXPECT_EQ(tarvik->err(), "");
    expectSignalThenDelete(*service);
  }
}

// Input stops being forwarded: no End is sent for it.
TEST(StopBySignalTest, WhileInputIsForwarded) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  auto tarvik = launch(*service, {"cat"}, /*piped_input=*/true);
  ASSERT_NE(tarvik, nullptr);
  ASSERT_TRUE(tarvik->Write("hello\n"));
  ASSERT_TRUE(tarvik->AwaitOutput("hello\n"));
  // The first Receive's answer carried the echo; the next one, which the
  // service holds, follows at once. A service slow to read it would read it
  // after the Signal, which comes on another connection: the signal waits
  // until it has arrived.
  ASSERT_TRUE(service->AwaitRequests("receive", 2));
  tarvik->Send(SIGTERM);
  EXPECT_EQ(tarvik->Wait(), 143);
  EXPECT_LT(tarvik->Elapsed(), seconds(3));
  EXPECT_EQ(tarvik->out(), "hello\n");
  expectSignalThenDelete(*service);
  for (const RecordedRequest& send : service->Requests("send")) {
    EXPECT_EQ(send.body.find("End=\"true\""), std::string::npos);
  }
}

// Create is never answered: the program gives up when the bound runs out.
TEST(StopBySignalTest, BeforeTheServiceEverAnswers) {
  auto service = standin::StartService({"--fault", "create:hang"});
  ASSERT_NE(service, nullptr);
  auto tarvik = launch(*service, {"out=never"});
  ASSERT_NE(tarvik, nullptr);
  ASSERT_TRUE(service->AwaitRequests("create"));
  tarvik->Send(SIGINT);
  EXPECT_EQ(tarvik->Wait(), 130) << tarvik->err();
  EXPECT_LT(tarvik->Elapsed(), kCleanupBound + kSlack);
  EXPECT_EQ(tarvik->out(), "");
  EXPECT_EQ(service->Actions(), std::vector<std::string>{"create"});
}

// A second signal during the clean-up (here: while the Signal is not
// answered) ends the program at once, with its own number.
TEST(StopBySignalTest, ASecondSignalExitsAtOnce) {
  auto service = standin::StartService({"--fault", "signal:hang"});
  ASSERT_NE(service, nullptr);
  platform::testing::ProcessOptions options = standin::TarvikOptions(*service, {"silent=60000"});
  // Exiting at once leaves the run's tasks where they are, which
  // ThreadSanitizer would report as threads never joined.
  const char* sanitizer = getenv("TSAN_OPTIONS");
  options.env.push_back(
      {"TSAN_OPTIONS", std::string(sanitizer ? sanitizer : "") + " report_thread_leaks=0"});
  auto tarvik = TarvikProcess::Start(options);
  ASSERT_TRUE(tarvik.ok()) << tarvik.message();
  ASSERT_TRUE(service->AwaitRequests("receive"));
  (*tarvik)->Send(SIGTERM);
  ASSERT_TRUE(service->AwaitRequests("signal"));
  (*tarvik)->Send(SIGINT);
  EXPECT_EQ((*tarvik)->Wait(), 130) << (*tarvik)->err();
  EXPECT_LT((*tarvik)->Elapsed(), seconds(2));
}

// A Signal that is never answered waits half the clean-up's bound at most;
// then the Delete goes out, and the run ends once it is answered.
TEST(StopBySignalTest, ASignalNeverAnsweredLeavesTheDeleteItsTurn) {
  auto service = standin::StartService({"--fault", "signal:hang"});
  ASSERT_NE(service, nullptr);
  auto tarvik = launch(*service, {"out=before\\n;silent=60000"});
  ASSERT_NE(tarvik, nullptr);
  ASSERT_TRUE(service->AwaitRequests("receive", 2));
  tarvik->Send(SIGTERM);
  EXPECT_EQ(tarvik->Wait(), 143);
  EXPECT_GE(tarvik->Elapsed(), kCleanupBound / 2 - milliseconds(100));
  EXPECT_LT(tarvik->Elapsed(), kCleanupBound / 2 + kSlack);
  EXPECT_EQ(tarvik->out(), "before\n");
  expectSignalThenDelete(*service);
}

// Neither the Signal nor the Delete is answered: each waits the -timeout,
// the Signal no more than half the clean-up's bound, and the clean-up as a
// whole no longer than its bound.
TEST(StopBySignalTest, AServiceThatNeverAnswersTheCleanUp) {
  struct Case {
    const char* timeout;
    Clock::duration least, most;
  };
  const Case cases[] = {
      {"2s", seconds(4), seconds(4) + kSlack},
      {"0s", kCleanupBound, kCleanupBound + kSlack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    auto service = standin::StartService({"--fault", "signal:hang", "--fault", "delete:hang"});
    ASSERT_NE(service, nullptr);
    auto tarvik = launch(*service, {"-timeout", c.timeout, "silent=60000"});
    ASSERT_NE(tarvik, nullptr);
    ASSERT_TRUE(service->AwaitRequests("receive"));
    tarvik->Send(SIGTERM);
    EXPECT_EQ(tarvik->Wait(), 143);
    EXPECT_GE(tarvik->Elapsed(), c.least - milliseconds(100));
    EXPECT_LT(tarvik->Elapsed(), c.most);
    std::vector<std::string> actions = service->Actions();
    ASSERT_GE(actions.size(), 2u);
    EXPECT_EQ(actions.end()[-2], "signal");
    EXPECT_EQ(actions.back(), "delete");
  }
}

TEST(DeadlineTest, DuringASilentCommand) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  auto tarvik = launch(*service, {"-deadline", "2s", "out=before\\n;silent=60000"});
  ASSERT_NE(tarvik, nullptr);
  EXPECT_EQ(tarvik->Wait(), 124);
  EXPECT_GE(tarvik->SinceStart(), seconds(2));
  EXPECT_LT(tarvik->SinceStart(), seconds(2) + kSlack);
  EXPECT_EQ(tarvik->out(), "before\ndeadline of 2s exceeded\n");
  EXPECT_EQ(tarvik->err(), "");
  expectSignalThenDelete(*service);
}

// The clean-up after the deadline runs into its own bound, the Delete sent
// halfway: the line is printed once, and the status is still the deadline's.
TEST(DeadlineTest, WhenTheCleanUpIsNeverAnswered) {
  auto service = standin::StartService({"--fault", "signal:hang", "--fault", "delete:hang"});
  ASSERT_NE(service, nullptr);
  auto tarvik = launch(*service, {"-deadline", "1s", "out=before\\n;silent=60000"});
  ASSERT_NE(tarvik, nullptr);
  EXPECT_EQ(tarvik->Wait(), 124);
  EXPECT_GE(tarvik->SinceStart(), seconds(1) + kCleanupBound - milliseconds(100));
  EXPECT_LT(tarvik->SinceStart(), seconds(1) + kCleanupBound + kSlack);
  EXPECT_EQ(tarvik->out(), "before\ndeadline of 1s exceeded\n");
  std::vector<std::string> actions = service->Actions();
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions.end()[-2], "signal");
  EXPECT_EQ(actions.back(), "delete");
}

TEST(DeadlineTest, DuringEndlessOutput) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  auto tarvik = launch(*service, {"-deadline=1500ms", "chunk=4096;outbytes=1000000000000"});
  ASSERT_NE(tarvik, nullptr);
  EXPECT_EQ(tarvik->Wait(), 124);
  EXPECT_LT(tarvik->SinceStart(), milliseconds(1500) + kSlack);
  EXPECT_GT(tarvik->out_size(), 4096u * 10);
  const std::string message = "deadline of 1.5s exceeded\n";
  std::string out = tarvik->out();
  ASSERT_GE(out.size(), message.size());
  EXPECT_EQ(out.substr(out.size() - message.size()), message);
  // Every answer received was written whole.
  EXPECT_EQ((tarvik->out_size() - message.size()) % 4096, 0u);
  expectSignalThenDelete(*service);
}

// How tarvik signs in, and over what: Basic; NTLM sealed over HTTP, whose
// first legs carry no body; and NTLM over HTTPS and in clear over HTTP
// (-noencryption), whose every leg carries the whole Create.
struct SignIn {
  const char* name;
  std::vector<std::string> args;
  bool https = false;
  // What the service records for the legs before the one it acts on.
  std::vector<std::string> refused_legs;
};
const SignIn kNtlmSignIns[] = {
    {"NTLM sealed", {"-ntlm"}, false, {"unknown", "unknown"}},
    {"NTLM https", {"-ntlm", "-https", "-insecure"}, true, {"create", "create"}},
    {"NTLM -noencryption", {"-ntlm", "-noencryption"}, false, {"create", "create"}},
};

std::vector<SignIn> allSignIns() {
  std::vector<SignIn> sign_ins = {{"Basic", {}, false, {}}};
  sign_ins.insert(sign_ins.end(), std::begin(kNtlmSignIns), std::end(kNtlmSignIns));
  return sign_ins;
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// A host whose listener never takes the connection: the Create never went
// out, so nothing can have been made; the program exits at once.
TEST(DeadlineTest, AgainstAHostThatAcceptsNoConnection) {
  for (const SignIn& sign_in : allSignIns()) {
    SCOPED_TRACE(sign_in.name);
    auto listener = standin::StartService({"--full-backlog"});
    ASSERT_NE(listener, nullptr);
    auto tarvik = launch(*listener, joined(sign_in.args, {"-deadline", "1s", "out=never"}));
    ASSERT_NE(tarvik, nullptr);
    EXPECT_EQ(tarvik->Wait(), 124);
    EXPECT_GE(tarvik->SinceStart(), seconds(1));
    EXPECT_LT(tarvik->SinceStart(), seconds(1) + kSlack);
    EXPECT_EQ(tarvik->out(), "deadline of 1s exceeded\n");
  }
}

TEST(StopBySignalTest, WhileConnectingToAHostThatAcceptsNoConnection) {
  for (const SignIn& sign_in : allSignIns()) {
    SCOPED_TRACE(sign_in.name);
    auto listener = standin::StartService({"--full-backlog"});
    ASSERT_NE(listener, nullptr);
    auto tarvik = launch(*listener, joined(sign_in.args, {"out=never"}));
    ASSERT_NE(tarvik, nullptr);
    ASSERT_TRUE(tarvik->AwaitConnecting(listener->port()));
    tarvik->Send(SIGTERM);
    EXPECT_EQ(tarvik->Wait(), 143);
    EXPECT_LT(tarvik->Elapsed(), kSlack);
    EXPECT_EQ(tarvik->out(), "");
  }
}

// A service that takes the way `sign_in` signs in, started with `args`.
std::unique_ptr<StandinProcess> serviceFor(const SignIn& sign_in,
                                           const platform::testing::TempDir& dir,
                                           std::vector<std::string> args) {
  if (!sign_in.args.empty()) args.insert(args.end(), {"--auth", "ntlm"});
  if (sign_in.https) {
    auto certs = standin::MakeTestCertificates(dir.path());
    EXPECT_TRUE(certs.ok()) << certs.message();
    if (!certs.ok()) return nullptr;
    args.insert(args.end(), {"--tls-cert", certs->server_cert, "--tls-key", certs->server_key});
  }
  return standin::StartService(args);
}

// The service received no more than the opening leg and the NEGOTIATE, and
// answered nothing but the 401 that refused the first: no Create was acted
// on.
void expectNothingActedOn(const StandinProcess& service) {
  EXPECT_LE(service.Requests().size(), 2u);
  for (const standin::RecordedAnswer& answer : service.Answers()) EXPECT_EQ(answer.status, 401);
}

// The service never answers the NEGOTIATE. The service refuses that leg and
// the one before it in any case, so whether they carry the Create (over
// HTTPS, or in clear) or not (sealed), the stop ends the run at once
// instead of waiting out the clean-up's bound.
TEST(StopBySignalTest, DuringAnNtlmHandshakeThatIsNeverAnswered) {
  for (const SignIn& sign_in : kNtlmSignIns) {
    SCOPED_TRACE(sign_in.name);
    platform::testing::TempDir dir;
    auto service = serviceFor(sign_in, dir, {"--hold-negotiate", "--record-answers"});
    ASSERT_NE(service, nullptr);
    auto tarvik = launch(*service, joined(sign_in.args, {"out=never"}));
    ASSERT_NE(tarvik, nullptr);
    // The opening leg, then the NEGOTIATE.
    ASSERT_TRUE(service->AwaitRequests(sign_in.refused_legs[0], 2));
    tarvik->Send(SIGTERM);
    EXPECT_EQ(tarvik->Wait(), 143);
    EXPECT_LT(tarvik->Elapsed(), kSlack);
    EXPECT_EQ(tarvik->out(), "");
    expectNothingActedOn(*service);
  }
}

TEST(DeadlineTest, DuringAnNtlmHandshakeThatIsNeverAnswered) {
  for (const SignIn& sign_in : kNtlmSignIns) {
    SCOPED_TRACE(sign_in.name);
    platform::testing::TempDir dir;
    auto service = serviceFor(sign_in, dir, {"--hold-negotiate", "--record-answers"});
    ASSERT_NE(service, nullptr);
    auto tarvik = launch(*service, joined(sign_in.args, {"-deadline", "1s", "out=never"}));
    ASSERT_NE(tarvik, nullptr);
    EXPECT_EQ(tarvik->Wait(), 124);
    EXPECT_LT(tarvik->SinceStart(), seconds(1) + kSlack);
    EXPECT_EQ(tarvik->out(), "deadline of 1s exceeded\n");
    expectNothingActedOn(*service);
  }
}

// Create is answered after the signal: the shell it names is deleted. Under
// NTLM the service holds the leg it acts on, the AUTHENTICATE, which the
// stop waits for like any request that went out.
TEST(StopBySignalTest, DuringCreate) {
  for (const SignIn& sign_in : allSignIns()) {
    SCOPED_TRACE(sign_in.name);
    platform::testing::TempDir dir;
    auto service = serviceFor(sign_in, dir, {"--fault", "create:delay=2000"});
    ASSERT_NE(service, nullptr);
    auto tarvik = launch(*service, joined(sign_in.args, {"out=never"}));
    ASSERT_NE(tarvik, nullptr);
    std::vector<std::string> actions = sign_in.refused_legs;
    actions.push_back("create");
    ASSERT_TRUE(service->AwaitRequests("create", std::count(actions.begin(), actions.end(),
                                                            std::string("create"))));
    tarvik->Send(SIGTERM);
    EXPECT_EQ(tarvik->Wait(), 143);
    EXPECT_LT(tarvik->Elapsed(), seconds(2) + kSlack);
    EXPECT_EQ(tarvik->out(), "");
    actions.push_back("delete");
    EXPECT_EQ(service->Actions(), actions);
  }
}

// The deadline passes while the Command is held, on a connection that
// signed in before: under NTLM its request may pass there without a
// handshake and be acted on, so the stop waits for its answer, and the
// clean-up knows the command it started (it signals it, or its output is
// being fetched already) and deletes the shell. (The deadline, not a
// signal: ThreadSanitizer holds a signal back while the thread it lands on
// waits, which here would be until the answer.)
TEST(DeadlineTest, DuringCommand) {
  for (const SignIn& sign_in : allSignIns()) {
    SCOPED_TRACE(sign_in.name);
    platform::testing::TempDir dir;
    auto service = serviceFor(sign_in, dir, {"--fault", "command:delay=3000"});
    ASSERT_NE(service, nullptr);
    auto tarvik = launch(*service, joined(sign_in.args, {"-deadline", "1s", "out=never"}));
    ASSERT_NE(tarvik, nullptr);
    EXPECT_EQ(tarvik->Wait(), 124);
    EXPECT_GE(tarvik->SinceStart(), seconds(3));
    EXPECT_LT(tarvik->SinceStart(), seconds(3) + kSlack);
    const std::string message = "deadline of 1s exceeded\n";
    std::string out = tarvik->out();
    ASSERT_GE(out.size(), message.size());
    EXPECT_EQ(out.substr(out.size() - message.size()), message);
    // Either goes out only once the Command's answer named the command.
    EXPECT_FALSE(service->Requests("signal").empty() && service->Requests("receive").empty());
    EXPECT_EQ(service->Actions().back(), "delete");
  }
}

}  // namespace
