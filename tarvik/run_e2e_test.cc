// End-to-end runs of the real tarvik program against the stand-in service:
// how each run ends (exit status, what is printed, which requests were sent),
// output on both streams, standard input forwarding and its end, a reader that
// closes standard output early, and HTTPS.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/testing/case_name.h"
#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace {

using platform::testing::CaseName;
using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::StdinMode;
using platform::testing::TempDir;
using standin::RecordedRequest;
using standin::StandinProcess;

struct Invocation {
  std::vector<std::string> options;  // before the command
  std::string command;
  StdinMode stdin_mode = StdinMode::kDevNull;
  std::string stdin_bytes;
  std::optional<size_t> stdout_limit;
};

ProcessResult tarvik(const StandinProcess& service, const Invocation& call) {
  std::vector<std::string> args = call.options;
  args.push_back(call.command);
  ProcessOptions options = standin::TarvikOptions(service, args);
  options.stdin_mode = call.stdin_mode;
  options.stdin_bytes = call.stdin_bytes;
  options.stdout_limit = call.stdout_limit;
  options.timeout_ms = 10000;
  return RunProcess(options);
}

const char kFault500[] = "http error 500: <";

struct RunEnd {
  std::string name;
  std::vector<std::string> faults;
  std::string command;
  int status;
  bool error;              // the run ends with an error line on stdout
  std::string out_prefix;  // stdout starts with it (is it, without an error)
  std::string out_part;    // and contains it
  std::string err;
  bool deleted;
};

void PrintTo(const RunEnd& c, std::ostream* os) { *os << c.name; }

class HowARunEnds : public ::testing::TestWithParam<RunEnd> {};

TEST_P(HowARunEnds, StatusOutputAndRequests) {
  const RunEnd& c = GetParam();
  auto service = standin::StartService(c.faults);
  ASSERT_NE(service, nullptr);
  ProcessResult result = tarvik(*service, {{}, c.command, StdinMode::kDevNull, "", {}});
  EXPECT_EQ(result.exit_status, c.status);
  if (c.error) {
    EXPECT_EQ(result.out.substr(0, c.out_prefix.size()), c.out_prefix) << result.out;
    EXPECT_NE(result.out.find(c.out_part), std::string::npos) << result.out;
    ASSERT_GE(result.out.size(), c.out_prefix.size());
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), '\n');
    // The message is one line; a hint may follow it, on one line of its own.
    std::string line = result.out.substr(c.out_prefix.size());
    const std::string hint = line.substr(line.find('\n') + 1);
    EXPECT_TRUE(hint.empty() || (hint.rfind("hint: ", 0) == 0 &&
                                 std::count(hint.begin(), hint.end(), '\n') == 1))
        << "one line: " << result.out;
  } else {
    EXPECT_EQ(result.out, c.out_prefix);
  }
  EXPECT_EQ(result.err, c.err);
  std::vector<std::string> actions = service->Actions();
  ASSERT_FALSE(actions.empty());
  EXPECT_EQ(actions.front(), "create");
  if (c.deleted) {
    EXPECT_EQ(actions.back(), "delete");  // the last request of the run
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "delete"), 1);
  } else {
    EXPECT_EQ(actions, std::vector<std::string>{"create"});
  }
}

const RunEnd kRunEnds[] = {
      {"done", {}, "out=hello\\n;err=oops\\n;exit=3", 3, false, "hello\n", "", "oops\n", true},
      {"exit 256", {}, "exit=256", 1, false, "", "", "", true},
      {"exit 2 to the 32", {}, "exit=4294967296", 1, false, "", "", "", true},
      {"create fails", {"--fault", "create:http500"}, "out=x", 1, true, kFault500,
       "The stand-in was told to fail this request.", "", false},
      {"create answer not SOAP", {"--fault", "create:text-xml"}, "out=x", 1, true,
       "http response error: 200 - invalid content type\n", "", "", false},
      {"command fails", {"--fault", "command:http500"}, "out=x", 1, true, kFault500, "", "",
       true},
      {"command answer bad XML", {"--fault", "command:badxml"}, "out=x", 1, true, "", "", "",
       true},
      {"command without id", {"--fault", "command:emptyid"}, "out=x", 1, true,
       "Command has already been closed\n", "", "", true},
      // A Receive whose connection closes without an answer may have reached
      // the service, so it is not sent again: the first drop ends the run.
      {"connection dropped", {"--fault", "receive:drop@2"}, "out=first\\n;silent=20;out=x", 1,
       true, "first\nunknown error ", "EOF\n", "", true},
      {"receive fails", {"--fault", "receive:http500@1"}, "out=x", 1, true, kFault500, "", "",
       true},
      {"receive answer bad XML", {"--fault", "receive:badxml"}, "out=x", 1, true, "", "", "", true},
      {"operation timeouts are asked again", {"--fault", "receive:optimeout@1-3"},
       "out=late\\n;exit=4", 4, false, "late\n", "", "", true},
      {"delete fails", {"--fault", "delete:http500"}, "out=x;exit=3", 3, false, "x", "", "", true},
};
INSTANTIATE_TEST_SUITE_P(RunE2e, HowARunEnds, ::testing::ValuesIn(kRunEnds), CaseName());

struct Streams {
  std::string name;
  std::vector<std::string> options;
  std::string command;
  std::string out, err;
  size_t out_size = 0, err_size = 0;  // sizes only, for generated output
};

void PrintTo(const Streams& c, std::ostream* os) { *os << c.name; }

class OutputOnBothStreams : public ::testing::TestWithParam<Streams> {};

TEST_P(OutputOnBothStreams, ArrivesWhole) {
  const Streams& c = GetParam();
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  ProcessResult result = tarvik(*service, {c.options, c.command, StdinMode::kDevNull, "", {}});
  EXPECT_EQ(result.exit_status, 0) << result.out.substr(0, 200);
  if (c.out_size > 0) {
    EXPECT_EQ(result.out.size(), c.out_size);
    EXPECT_EQ(result.err.size(), c.err_size);
  } else {
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
  }
}

// Six lines on each stream, interleaved, seven bytes per answer.
Streams manySmallAnswers() {
  const std::string a = "stdout: the quick brown fox jumps over the lazy dog, 0123456789";
  const std::string b = "stderr: pack my box with five dozen liquor jugs ";
  Streams c{"many small answers", {}, "chunk=7", "", ""};
  for (int i = 0; i < 6; i++) {
    c.command += ";out=" + a + "\\r\\n;err=" + b + "\\x01\\xff\\n";
    c.out += a + "\r\n";
    c.err += b + "\x01\xff\n";
  }
  return c;
}

INSTANTIATE_TEST_SUITE_P(
    RunE2e, OutputOnBothStreams,
    ::testing::Values(
        manySmallAnswers(),
        Streams{"large answers", {}, "outbytes=1000000;errbytes=300000", "", "", 1000000, 300000},
        // The transport waits past -timeout for a Receive's answer.
        Streams{"silent longer than the timeout",
                {"-timeout", "1s"},
                "out=a;silent=1300;out=b",
                "ab",
                ""}),
    CaseName());

// The input copy ends the remote input with one End Send; it sends nothing
// for input that is a terminal, and a run does not wait for input left open.
// A command that ends without reading its input may be done before the input
// copy reaches the end of /dev/null, and then no End is sent to it: the
// commands here that expect the End wait for it ("wait", "cat").
struct Input {
  std::string name;
  StdinMode mode;
  std::string input;
  std::string command;
  int status;
  std::string out;
  size_t sends;   // Send requests, the End included (at least, for big input)
  bool end_sent;  // the last Send carries End="true"
  std::vector<std::string> faults = {};
};

void PrintTo(const Input& c, std::ostream* os) { *os << c.name; }

class StandardInput : public ::testing::TestWithParam<Input> {};

TEST_P(StandardInput, ForwardedAndEnded) {
  const Input& c = GetParam();
  auto service = standin::StartService(c.faults);
  ASSERT_NE(service, nullptr);
  ProcessResult result = tarvik(*service, {{}, c.command, c.mode, c.input, {}});
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, c.status) << result.out.substr(0, 200);
  EXPECT_TRUE(result.out == c.out) << result.out.size() << " bytes";
  std::vector<RecordedRequest> sends = service->Requests("send");
  if (c.input.size() > 32768) {
    EXPECT_GE(sends.size(), c.input.size() / 32768 + 2);  // blocks of up to 32,768 bytes
  } else {
    EXPECT_EQ(sends.size(), c.sends);
  }
  for (size_t i = 0; i < sends.size(); i++) {
    bool last = i + 1 == sends.size();
    EXPECT_EQ(sends[i].body.find("End=\"true\"") != std::string::npos, last && c.end_sent);
  }
  if (c.end_sent) {
    ASSERT_FALSE(sends.empty());
    const std::string& end = sends.back().body;
    size_t stream = end.find("Stream Name=\"stdin\" CommandId=\"");
    ASSERT_NE(stream, std::string::npos) << end;
    EXPECT_NE(end.find("\" End=\"true\"/>", stream), std::string::npos) << end;
  }
  EXPECT_EQ(service->Actions().back(), "delete");
}

INSTANTIATE_TEST_SUITE_P(
    RunE2e, StandardInput,
    ::testing::Values(
        Input{"echoed to the end", StdinMode::kBytes, "line one\nline two\n", "cat", 0,
              "line one\nline two\n", 2, true},
        Input{"in several chunks", StdinMode::kBytes, std::string(400000, 'z'), "cat", 0,
              std::string(400000, 'z'), 0, true},
        Input{"dev null", StdinMode::kDevNull, "", "wait;out=x;exit=2", 2, "x", 1, true},
        Input{"closed descriptor", StdinMode::kClosed, "", "cat", 0, "", 1, true},
        Input{"left open", StdinMode::kOpenPipe, "", "out=x;exit=4", 4, "x", 0, false},
        Input{"terminal", StdinMode::kTerminal, "", "out=x;exit=5", 5, "x", 0, false}),
    CaseName());

TEST(RunE2e, StandardOutputClosedEarlyByItsReader) {
  auto service = standin::StartService();
  ASSERT_NE(service, nullptr);
  Invocation call{{}, "outbytes=3000000;chunk=30000;err=end\\n;exit=5", StdinMode::kDevNull, "",
                  10};
  ProcessResult result = tarvik(*service, call);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.exit_status, 5);
  EXPECT_EQ(result.out.size(), 10u);
  EXPECT_EQ(result.err, "end\n");  // the other stream goes on
  std::vector<std::string> actions = service->Actions();
  EXPECT_EQ(actions.back(), "delete");
  EXPECT_GE(std::count(actions.begin(), actions.end(), "receive"), 100);
}

TEST(RunE2e, Https) {
  TempDir dir;
  auto certs = standin::MakeTestCertificates(dir.path());
  ASSERT_TRUE(certs.ok()) << certs.message();
  auto service =
      standin::StartService({"--tls-cert", certs->server_cert, "--tls-key", certs->server_key});
  ASSERT_NE(service, nullptr);
  struct Case {
    std::string name;
    std::vector<std::string> options;
    int status;
    std::string out_prefix;
  } cases[] = {
      {"insecure", {"-https", "-insecure"}, 3, "secure\n"},
      {"trusted authority", {"-https", "-cacert", certs->ca_cert}, 3, "secure\n"},
      {"unverified", {"-https"}, 1, "unknown error "},
      {"other authority", {"-https", "-cacert", certs->other_ca_cert}, 1, "unknown error "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessResult result =
        tarvik(*service, {c.options, "out=secure\\n;exit=3", StdinMode::kDevNull, "", {}});
    EXPECT_EQ(result.exit_status, c.status) << result.out;
    EXPECT_EQ(result.out.substr(0, c.out_prefix.size()), c.out_prefix) << result.out;
  }
}

}  // namespace
