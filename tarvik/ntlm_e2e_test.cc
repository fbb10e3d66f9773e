// tarvik -ntlm against the stand-in service, whose acceptor checks the
// NTLMv2 response, the MIC and the session key on its own: whole remote runs
// over HTTP and HTTPS, wrong passwords, domain user names, a service that
// only speaks Basic, and a Receive and a Send in flight at once.

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "remoteshell/ntlm/text.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace tarvik {
namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::StdinMode;
using platform::testing::TempDir;
using standin::SeenAuthorization;

// The bytes of the security buffer at `at` of an NTLM message.
std::string field(const std::string& message, size_t at) {
  auto byte = [&](size_t i) { return static_cast<size_t>(static_cast<unsigned char>(message[i])); };
  const size_t length = byte(at) | byte(at + 1) << 8;
  const size_t offset = byte(at + 4) | byte(at + 5) << 8;
  return message.substr(offset, length);
}

class TarvikNtlmTest : public ::testing::Test {
 protected:
  // Starts the service with `args`, over TLS with `https`.
  void start(std::vector<std::string> args, bool https = false) {
    https_ = https;
    if (https) {
      auto certs = standin::MakeTestCertificates(dir_.path());
      ASSERT_TRUE(certs.ok()) << certs.message();
      args.insert(args.end(), {"--tls-cert", certs->server_cert, "--tls-key", certs->server_key});
    }
    auto service = standin::StandinProcess::Start(args);
    ASSERT_TRUE(service.ok()) << service.message();
    service_ = std::move(*service);
  }

  // Runs tarvik -ntlm with `command` against the service.
  ProcessResult Run(const std::string& command, const std::string& user = "user",
                    const std::string& password = "pass", std::string stdin_bytes = "",
                    std::string openssl_modules = "") {
    std::vector<std::string> args = {"-ntlm", "-username", user, "-password", password};
    if (https_) args.insert(args.end(), {"-https", "-insecure"});
    args.push_back(command);
    ProcessOptions options = standin::TarvikOptions(*service_, args);
    if (!openssl_modules.empty()) options.env.push_back({"OPENSSL_MODULES", openssl_modules});
    options.stdin_mode = StdinMode::kBytes;
    options.stdin_bytes = std::move(stdin_bytes);
    return RunProcess(options);
  }

  // Checks that every connection authenticated once, with NTLM under
  // `scheme`, and carried no other credentials: an anonymous first request,
  // NEGOTIATE, AUTHENTICATE, then anonymous requests only. Over HTTP the
  // first two carry no body and every message goes sealed; over HTTPS every
  // leg carries the same plain request.
  void expectOneHandshakePerConnection(const std::string& scheme) {
    std::map<int, std::vector<standin::RecordedRequest>> connections;
    for (const auto& request : service_->Requests()) connections[request.conn].push_back(request);
    ASSERT_FALSE(connections.empty());
    for (const auto& [number, requests] : connections) {
      SCOPED_TRACE("connection " + std::to_string(number));
      ASSERT_GE(requests.size(), 3u);
      EXPECT_EQ(SeenAuthorization(requests[0]).scheme, "");
      EXPECT_EQ(SeenAuthorization(requests[1]).scheme, scheme);
      EXPECT_EQ(SeenAuthorization(requests[1]).ntlm_type, 1);
      EXPECT_EQ(SeenAuthorization(requests[2]).scheme, scheme);
      EXPECT_EQ(SeenAuthorization(requests[2]).ntlm_type, 3);
      if (https_) {
        EXPECT_EQ(requests[1].body, requests[0].body);
        EXPECT_EQ(requests[2].body, requests[0].body);
      } else {
        EXPECT_EQ(requests[0].body, "");
        EXPECT_EQ(requests[1].body, "");
        for (size_t i = 2; i < requests.size(); ++i) EXPECT_TRUE(requests[i].sealed) << i;
      }
      for (size_t i = 3; i < requests.size(); ++i) {
        EXPECT_EQ(SeenAuthorization(requests[i]).scheme, "") << i;
      }
    }
  }

  bool https_ = false;
  TempDir dir_;
  std::unique_ptr<standin::StandinProcess> service_;
};

TEST_F(TarvikNtlmTest, RunsUnderEitherSchemeOverHttpAndHttps) {
  struct Case {
    const char* auth;
    const char* scheme;
    bool https;
  } cases[] = {
      {"ntlm", "NTLM", false},
      {"negotiate", "Negotiate", false},
      {"ntlm", "NTLM", true},
      {"negotiate", "Negotiate", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.auth) + (c.https ? " https" : " http"));
    start({"--auth", c.auth}, c.https);
    ProcessResult result = Run("out=hello\\n;err=oops;exit=3");
    EXPECT_EQ(result.exit_status, 3) << result.out;
    EXPECT_EQ(result.out, "hello\n");
    EXPECT_EQ(result.err, "oops");
    expectOneHandshakePerConnection(c.scheme);
    service_.reset();
  }
}

TEST_F(TarvikNtlmTest, WrongPasswordEndsWithThe401) {
  start({"--auth", "ntlm"});
  ProcessResult result = Run("out=never", "user", "wrong");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "http response error: 401 - invalid content type\n"
            "hint: the service refused the NTLM logon of user (wrong password, or an account it "
            "does not accept)\n");
  auto requests = service_->Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(SeenAuthorization(requests[2]).ntlm_type, 3);
  for (const auto& request : requests) EXPECT_NE(SeenAuthorization(request).scheme, "Basic");
}

TEST_F(TarvikNtlmTest, DomainUserNameIsSplitAtTheFirstBackslash) {
  start({"--auth", "ntlm"});
  ProcessResult result = Run("out=in", "CORP\\user");
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out, "in");
  auto requests = service_->Requests();
  ASSERT_GE(requests.size(), 3u);
  const std::string negotiate = SeenAuthorization(requests[1]).message;
  EXPECT_EQ(field(negotiate, 16), "CORP");  // OEM domain name
  const std::string authenticate = SeenAuthorization(requests[2]).message;
  EXPECT_EQ(field(authenticate, 28), remoteshell::ntlm::Utf16le("CORP"));
  EXPECT_EQ(field(authenticate, 36), remoteshell::ntlm::Utf16le("user"));
}

// Over plain HTTP a service that does not offer NTLM never sees the
// password: the 401 is the answer.
TEST_F(TarvikNtlmTest, BasicOnlyServiceOverHttpIsRefused) {
  start({"--auth", "basic"});
  ProcessResult result = Run("exit=0");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "http response error: 401 - invalid content type\n"
            "hint: the service offers only Basic, and -ntlm sends no password in clear over "
            "plain http, so no credentials were sent: leave out -ntlm, or use -https\n");
  auto requests = service_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
}

TEST_F(TarvikNtlmTest, BasicOnlyServiceOverHttpsGetsTheBasicRetry) {
  start({"--auth", "basic"}, true);
  ProcessResult result = Run("out=tls;exit=4");
  EXPECT_EQ(result.exit_status, 4) << result.out;
  EXPECT_EQ(result.out, "tls");
  auto creates = service_->Requests("create");
  ASSERT_EQ(creates.size(), 2u);
  EXPECT_EQ(SeenAuthorization(creates[0]).scheme, "");
  EXPECT_EQ(creates[1].headers["Authorization"], "Basic dXNlcjpwYXNz");
}

TEST_F(TarvikNtlmTest, ReceiveAndSendInFlightAtOnceUseTwoAuthenticatedConnections) {
  // `cat` holds its Receive until input arrives, and the first Send is held
  // too: whichever of them goes first is still in flight when the other
  // starts, so the other needs a connection, and a sealing context, of its
  // own. A stock host (--encrypt) reads nothing that is not sealed.
  struct Case {
    const char* auth;
    const char* scheme;
    bool stock_host;
  } cases[] = {{"negotiate", "Negotiate", false}, {"ntlm", "NTLM", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.auth);
    std::vector<std::string> args = {"--auth", c.auth, "--fault", "send:delay=300@1"};
    if (c.stock_host) args.push_back("--encrypt");
    start(args);
    ProcessResult result = Run("cat", "user", "pass", "echo me");
    EXPECT_EQ(result.exit_status, 0) << result.out;
    EXPECT_EQ(result.out, "echo me");
    auto receives = service_->Requests("receive");
    auto sends = service_->Requests("send");
    ASSERT_FALSE(receives.empty());
    ASSERT_FALSE(sends.empty());
    EXPECT_NE(receives[0].conn, sends[0].conn);
    expectOneHandshakePerConnection(c.scheme);
    service_.reset();
  }
}

// Without OpenSSL's legacy provider there is no MD4: the handshake fails
// with a clear message, and nothing else is affected (TLS still works).
TEST_F(TarvikNtlmTest, MissingLegacyProviderIsReported) {
  start({"--auth", "ntlm"}, true);
  ProcessResult result = Run("exit=0", "user", "pass", "", dir_.file("no-modules"));
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "unknown error NTLM needs the OpenSSL legacy provider (MD4, RC4), which could not "
            "be loaded\n");
  EXPECT_EQ(service_->Requests().size(), 2u);  // the anonymous one and NEGOTIATE
}

}  // namespace
}  // namespace tarvik
