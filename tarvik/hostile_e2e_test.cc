// The real tarvik program against a stand-in service that misbehaves, or
// answers as real hosts do: endless, oversized, stalled and trickling
// answers, translated time-out faults, answers with two command states or
// padded ids. Each run must end by itself with a clear status and message,
// in bounded memory, and delete the shell it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/case_name.h"
#include "platform/testing/process.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace {

using platform::testing::CaseName;
using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using standin::RecordedRequest;
using standin::RunInShell;
using standin::StandinProcess;

struct Hostile {
  std::string name;
  std::vector<std::string> faults;
  std::vector<std::string> options;  // before the command
  std::string command;
  int status;
  std::string out_prefix;  // stdout starts with it
  std::string out_suffix;  // and ends with it
  bool deleted;            // the Delete is the last request
  long max_rss_mb = 0;     // peak resident set bound, when it is the point
};

void PrintTo(const Hostile& c, std::ostream* os) { *os << c.name; }

ProcessOptions boundedRun(const StandinProcess& service, const std::vector<std::string>& extra,
                          const std::string& command) {
  std::vector<std::string> args = extra;
  args.push_back(command);
  ProcessOptions options = standin::TarvikOptions(service, args);
  // Bounds every case: none may wait for the service's next move for ever.
  options.timeout_ms = 20000;
  return options;
}

std::vector<std::string> faults(const std::vector<std::string>& rules) {
  std::vector<std::string> args;
  for (const std::string& rule : rules) {
    args.push_back("--fault");
    args.push_back(rule);
  }
  return args;
}

// A bound on peak memory in kB: `mb` as measured under AddressSanitizer,
// three times that under ThreadSanitizer, which needs more for itself.
long memoryAllowanceKb(long mb) {
#if defined(__SANITIZE_THREAD__)
  mb *= 3;
#endif
  return mb * 1024;
}

const char kTooLarge[] =
    "http response error: 200 - error while reading request body response body larger than "
    "8388608 bytes\n";

class HostileService : public ::testing::TestWithParam<Hostile> {};

TEST_P(HostileService, RunEndsClearly) {
  const Hostile& c = GetParam();
  auto service = StandinProcess::Start(faults(c.faults));
  ASSERT_TRUE(service.ok()) << service.message();
  ProcessResult result = RunProcess(boundedRun(**service, c.options, c.command));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, c.status) << result.out.substr(0, 300);
  EXPECT_EQ(result.out.substr(0, c.out_prefix.size()), c.out_prefix) << result.out.substr(0, 300);
  ASSERT_GE(result.out.size(), c.out_suffix.size());
  EXPECT_EQ(result.out.substr(result.out.size() - c.out_suffix.size()), c.out_suffix)
      << result.out.substr(0, 300);
  if (c.max_rss_mb > 0) {
    EXPECT_LT(result.max_rss_kb, memoryAllowanceKb(c.max_rss_mb));
  }
  std::vector<std::string> actions = (*service)->Actions();
  ASSERT_FALSE(actions.empty());
  if (c.deleted) {
    EXPECT_EQ(actions.back(), "delete");
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "delete"), 1);
  } else {
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "delete"), 0);
  }
}

// Without a limit, an endless answer grows tarvik by hundreds of megabytes
// a second; the bound on the peak allows for the sanitizers' own memory.
const Hostile kHostile[] = {
    {"endless answer", {"receive:endless@1"}, {}, "out=x", 1, kTooLarge, "", true, 200},
    {"oversized answer", {"create:big=9000"}, {}, "out=x", 1, kTooLarge, "", false, 200},
    {"large answer within the limit", {"receive:big=7000@1"}, {}, "out=ok;exit=2", 2, "ok",
     "ok", true},
    // As a tree these take about 100 MB, as a stream of events about 30.
    {"many tiny streams", {"receive:streams=85000@1"}, {}, "out=end;exit=2", 2, "xxxxxxxxxx",
     "xend", true, 90},
    {"endless answer that is not SOAP", {"receive:endless-text@1"}, {}, "out=x", 1,
     "http response error: 200 - invalid content type\n", "", true, 200},
    {"stalled answer", {"receive:stall@1"}, {"-timeout", "1s"}, "out=x", 1,
     "unknown error Post \"http://127.0.0.1:", "/wsman\": timeout awaiting response body\n",
     true},
    {"trickling answer", {"receive:trickle=300@1"}, {"-timeout", "1s"}, "out=x", 1,
     "unknown error Post \"http://127.0.0.1:", "/wsman\": timeout awaiting response body\n",
     true},
    {"stalled delete", {"delete:stall"}, {"-timeout", "1s"}, "out=x;exit=3", 3, "x", "x", true},
    // However long the endpoint's timeout, the Delete ends the run within
    // 10 s (the process is given 20).
    {"stalled delete, long timeout", {"delete:stall"}, {"-timeout", "60s"}, "out=x;exit=3", 3,
     "x", "x", true},
    {"trickling delete", {"delete:trickle=1000"}, {}, "out=x;exit=3", 3, "x", "x", true},
    // As real hosts answer.
    {"translated time-out fault known by its code", {"receive:optimeout-code@1-2"}, {},
     "out=late;exit=4", 4, "late", "late", true},
    {"translated time-out fault known by its subcode", {"receive:optimeout-subcode@1-2"}, {},
     "out=late;exit=4", 4, "late", "late", true},
    {"two command states", {"receive:twostates"}, {}, "out=x;exit=3", 3, "x", "x", true},
    {"padded ids", {"create:padded", "command:padded"}, {}, "out=x;exit=3", 3, "x", "x", true},
    {"shell id in the shell element", {"create:shellinbody"}, {}, "out=x;exit=3", 3, "x", "x",
     true},
    {"exit code beyond 64 bits", {}, {}, "exit=99999999999999999999", 1, "", "", true},
    {"header line longer than the transport takes", {"create:longheader"}, {}, "out=x", 1,
     "unknown error Post \"http://127.0.0.1:",
     "/wsman\": the service sent a header line longer than 102399 bytes\n", false},
};
INSTANTIATE_TEST_SUITE_P(Hostile, HostileService, ::testing::ValuesIn(kHostile), CaseName());

TEST(HostileInput, CommandLineThatXmlCannotCarryIsRefusedBeforeAnyRequest) {
  auto service = StandinProcess::Start({});
  ASSERT_TRUE(service.ok()) << service.message();
  struct Case {
    std::string command;
    std::string out;
  } cases[] = {
      {"echo a\x01" "b",
       "invalid command line: character U+0001 at offset 6 cannot be sent in XML\n"},
      {"caf\xC3", "invalid command line: byte 0xC3 at offset 3 is not UTF-8\n"},
      {"\xED\xA0\x80", "invalid command line: byte 0xED at offset 0 is not UTF-8\n"},
      {"x\xEF\xBF\xBF",
       "invalid command line: character U+FFFF at offset 1 cannot be sent in XML\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    ProcessResult result = RunProcess(boundedRun(**service, {}, c.command));
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_TRUE((*service)->Requests().empty());
  // Tab, line feed, carriage return and every other character go through.
  ProcessResult fine = RunProcess(boundedRun(**service, {}, "out=\t\xC3\xA9\xF0\x9F\x99\x82\nz"));
  EXPECT_EQ(fine.exit_status, 0) << fine.out;
  EXPECT_EQ(fine.out, "\t\xC3\xA9\xF0\x9F\x99\x82\nz");
}

// Receives answered at once without output: the loop waits longer after
// each one (10, 20, 40, 80, 160, 320 ms) instead of asking again at once.
TEST(HostileTiming, ReceivesAnsweredAtOnceWithoutOutputBackOff) {
  for (const char* fault : {"receive:emptyreceive@1-6", "receive:optimeout@1-6"}) {
    SCOPED_TRACE(fault);
    auto service = StandinProcess::Start(faults({fault}));
    ASSERT_TRUE(service.ok()) << service.message();
    ProcessResult result = RunProcess(boundedRun(**service, {}, "out=x;exit=2"));
    EXPECT_EQ(result.exit_status, 2) << result.out;
    EXPECT_EQ(result.out, "x");
    std::vector<RecordedRequest> receives = (*service)->Requests("receive");
    ASSERT_EQ(receives.size(), 7u);
    std::vector<double> gaps;
    for (size_t i = 1; i < receives.size(); i++) {
      gaps.push_back(receives[i].at - receives[i - 1].at);
    }
    EXPECT_GE(gaps.front(), 0.009);
    EXPECT_GE(gaps.back(), 0.3);
    EXPECT_GE(gaps[0] + gaps[1] + gaps[2] + gaps[3] + gaps[4] + gaps[5], 0.6);
  }
}

TEST(HostileInput, ProxyPasswordIsMaskedInMessages) {
  auto service = StandinProcess::Start({});
  ASSERT_TRUE(service.ok()) << service.message();
  ProcessOptions options = boundedRun(**service, {}, "out=x");
  options.env.push_back({"HTTP_PROXY", "http://user:secret@[::1"});
  options.env.push_back({"http_proxy", std::nullopt});
  options.env.push_back({"NO_PROXY", std::nullopt});
  options.env.push_back({"no_proxy", std::nullopt});
  ProcessResult result = RunProcess(options);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out.find("secret"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("'http://user:***@[::1'"), std::string::npos) << result.out;
}

// The request sequence of a run that failed while its command ran: no End
// of input, a Signal terminate, then the Delete. The Receive that was held
// when the run failed went out before the Signal, on a connection of its
// own, so the service may read it just after the Signal; nothing else
// comes between them.
void expectTerminatedAndDeleted(const StandinProcess& service) {
  std::vector<RecordedRequest> requests = service.Requests();
  ASSERT_GE(requests.size(), 4u);
  for (const RecordedRequest& r : requests) {
    EXPECT_EQ(r.body.find("End=\"true\""), std::string::npos) << r.action;
  }
  EXPECT_EQ(requests.back().action, "delete");
  size_t signal = requests.size() - 2;
  if (requests[signal].action == "receive") --signal;
  EXPECT_EQ(requests[signal].action, "signal");
  EXPECT_NE(requests[signal].code.find("/signal/terminate"), std::string::npos);
}

// Input that cannot be delivered whole ends the run; the remote command
// must not go on as if its input had ended there.
TEST(HostileService, SendFailingMidInputEndsTheRun) {
  auto service = StandinProcess::Start(faults({"send:http500@3"}));
  ASSERT_TRUE(service.ok()) << service.message();
  ProcessOptions options = boundedRun(**service, {}, "wait;exit=0");
  options.stdin_mode = platform::testing::StdinMode::kBytes;
  options.stdin_bytes = std::string(1 << 20, 'i');
  ProcessResult result = RunProcess(options);
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out.substr(0, 17), "http error 500: <") << result.out.substr(0, 200);
  EXPECT_NE(result.out.find("The stand-in was told to fail this request."), std::string::npos);
  EXPECT_EQ((*service)->Requests("send").size(), 3u);
  expectTerminatedAndDeleted(**service);
}

// Output that cannot be written (a full disk) ends the run with the write's
// error; a reader that goes away does not (see run_e2e_test).
TEST(HostileOutput, FailingWritesEndTheRun) {
  struct Case {
    const char* redirect;
    std::string command;
    std::string out;
  } cases[] = {
      {"exec \"$@\" >/dev/full", "out=lost;silent=3000;exit=0", ""},
      {"exec \"$@\" 2>/dev/full", "out=kept\\n;err=lost;silent=3000;exit=0",
       "kept\nwrite fd 2: no space left on device\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect);
    auto service = StandinProcess::Start({});
    ASSERT_TRUE(service.ok()) << service.message();
    ProcessOptions options = boundedRun(**service, {}, c.command);
    options.stdin_mode = platform::testing::StdinMode::kOpenPipe;  // no End of input
    RunInShell(c.redirect, &options);
    ProcessResult result = RunProcess(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
    expectTerminatedAndDeleted(**service);
  }
}

TEST(HostileServiceUnderMemoryLimit, EndlessAnswerIsAnErrorNotASignal) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers need more address space than the limit allows";
#endif
  auto service = StandinProcess::Start(faults({"receive:endless"}));
  ASSERT_TRUE(service.ok()) << service.message();
  // Address space for the program and its threads, but not for much more.
  for (const char* limit_kb : {"100000", "150000", "250000"}) {
    SCOPED_TRACE(limit_kb);
    ProcessOptions options = boundedRun(**service, {}, "out=x");
    RunInShell(std::string("ulimit -v ") + limit_kb + " && exec \"$@\"", &options);
    ProcessResult result = RunProcess(options);
    ASSERT_FALSE(result.timed_out);
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_TRUE(result.out == "out of memory\n" || result.out == kTooLarge) << result.out;
  }
}

}  // namespace
