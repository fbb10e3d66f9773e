// The real tarvik program telling what went wrong, against the stand-in
// service: -failstatus on each class of its own failures and on none of the
// other endings.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using standin::StandinProcess;
using standin::TarvikProcess;

std::unique_ptr<StandinProcess> startService(const std::vector<std::string>& args = {}) {
  auto service = StandinProcess::Start(args);
  EXPECT_TRUE(service.ok()) << service.message();
  return service.ok() ? std::move(*service) : nullptr;
}

ProcessResult tarvik(const StandinProcess& service, const std::vector<std::string>& args) {
  ProcessOptions options = standin::TarvikOptions(service, args);
  options.timeout_ms = 20000;
  return RunProcess(options);
}

// A loopback port that nothing listens on (just released by this process).
int closedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string firstLine(const std::string& out) { return out.substr(0, out.find('\n')); }

class FailStatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto certificates = standin::MakeTestCertificates(dir_.path());
    ASSERT_TRUE(certificates.ok()) << certificates.message();
    certificates_ = *certificates;
  }
  platform::testing::TempDir dir_;
  standin::TestCertificates certificates_;
};

// Each class of tarvik's own failures ends with -failstatus, and with 1
// without it; the first line stays what it was.
TEST_F(FailStatusTest, OwnFailuresEndWithIt) {
  struct Case {
    std::string name;
    std::vector<std::string> service;
    std::vector<std::string> options;  // before the command
    std::string first_line_prefix;
  };
  const std::string refused = std::to_string(closedPort());
  const Case cases[] = {
      {"refused port", {}, {"-port", refused}, "unknown error Post \"http://127.0.0.1:" + refused},
      {"wrong password", {}, {"-password", "wrong"}, "http response error: 401 - invalid content type"},
      {"fault", {"--fault", "create:http500"}, {}, "http error 500: <"},
      {"not WinRM", {"--fault", "create:html=501"}, {}, "http response error: 501 - invalid content type"},
      {"certificate not trusted",
       {"--tls-cert", certificates_.server_cert, "--tls-key", certificates_.server_key},
       {"-https", "-cacert", certificates_.other_ca_cert},
       "unknown error Post \"https://127.0.0.1:"},
      {"connection lost in the run", {"--fault", "receive:drop@2"}, {}, "first"},
      {"bad option value", {}, {"-codepage", "0"}, "-codepage 0: a code page is a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& status : {std::string(), std::string("3")}) {
      auto service = startService(c.service);  // its faults counted afresh
      ASSERT_NE(service, nullptr);
      std::vector<std::string> args = c.options;
      if (!status.empty()) args.insert(args.begin(), {"-failstatus", status});
      args.push_back("out=first\\n;silent=20;out=x");
      ProcessResult result = tarvik(*service, args);
      EXPECT_EQ(result.exit_status, status.empty() ? 1 : 3) << result.out;
      EXPECT_EQ(firstLine(result.out).rfind(c.first_line_prefix, 0), 0u) << result.out;
    }
  }
}

// What is not tarvik's own failure keeps its status.
TEST_F(FailStatusTest, OtherEndingsKeepTheirStatus) {
  auto service = startService();
  ASSERT_NE(service, nullptr);
  ProcessResult exited = tarvik(*service, {"-failstatus", "3", "out=x;exit=1"});
  EXPECT_EQ(exited.exit_status, 1);
  EXPECT_EQ(exited.out, "x");
  ProcessResult deadline =
      tarvik(*service, {"-failstatus", "3", "-deadline", "500ms", "silent=60000"});
  EXPECT_EQ(deadline.exit_status, 124);
  EXPECT_EQ(deadline.out, "deadline of 500ms exceeded\n");
  ProcessResult usage = tarvik(*service, {"-failstatus", "3", "-nosuchoption", "dir"});
  EXPECT_EQ(usage.exit_status, 2);

  auto tarvik = TarvikProcess::Start(
      standin::TarvikOptions(*service, {"-failstatus", "3", "out=before\\n;silent=60000"}));
  ASSERT_TRUE(tarvik.ok()) << tarvik.message();
  ASSERT_TRUE((*tarvik)->AwaitOutput("before\n"));
  (*tarvik)->Send(SIGTERM);
  EXPECT_EQ((*tarvik)->Wait(), 128 + SIGTERM);
}

}  // namespace
