// tarvik -ntlm against the stand-in acting as a stock host (--encrypt: over
// plain HTTP only sealed messages are read, answers come sealed) and as a
// host that hardens channel binding (--cbt strict over HTTPS). The stand-in
// seals and checks on its own (Python, standin/ntlm.py), so these runs test
// the client's sealing against an independent one.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "standin/standin_process.h"
#include "standin/tarvik_process.h"

namespace tarvik {
namespace {

using platform::testing::ProcessOptions;
using platform::testing::ProcessResult;
using platform::testing::RunProcess;
using platform::testing::StdinMode;
using platform::testing::TempDir;
using standin::HeaderOf;

class SealedRunTest : public ::testing::Test {
 protected:
  void start(std::vector<std::string> args) {
    args.insert(args.end(), {"--auth", "ntlm", "--record-answers"});
    auto service = standin::StandinProcess::Start(args);
    ASSERT_TRUE(service.ok()) << service.message();
    service_ = std::move(*service);
  }

  // Runs tarvik -ntlm with `command` against the service, or against
  // `relay` in front of it.
  ProcessResult Run(const std::string& command, std::vector<std::string> extra = {},
                    std::string stdin_bytes = "", const standin::StandinProcess* relay = nullptr,
                    StdinMode stdin_mode = StdinMode::kBytes) {
    std::vector<std::string> args = {"-ntlm", "-username", "user", "-password", "pass"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back(command);
    ProcessOptions options = standin::TarvikOptions(relay ? *relay : *service_, args);
    options.stdin_mode = stdin_mode;
    options.stdin_bytes = std::move(stdin_bytes);
    return RunProcess(options);
  }

  // Nothing of the SOAP exchange, nor `secrets`, crossed the wire in clear:
  // every request that carried a body and every answer but the 401s were
  // sealed.
  void expectNothingInClear(const std::vector<std::string>& secrets) {
    auto requests = service_->Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) {
      SCOPED_TRACE("request " + std::to_string(request.conn) + "." + std::to_string(request.seq));
      EXPECT_TRUE(request.body.empty() || request.sealed);
      EXPECT_EQ(request.body.find("Envelope"), std::string::npos);
      for (const std::string& secret : secrets) {
        EXPECT_EQ(request.body.find(secret), std::string::npos) << secret;
      }
    }
    auto answers = service_->Answers();
    ASSERT_FALSE(answers.empty());
    for (const auto& answer : answers) {
      SCOPED_TRACE("answer " + std::to_string(answer.conn) + "." + std::to_string(answer.seq));
      if (answer.status != 401) {
        EXPECT_TRUE(answer.sealed) << answer.status;
      }
      EXPECT_EQ(answer.body.find("Envelope"), std::string::npos);
    }
  }

  // Each connection's requests: no credentials and no body, NEGOTIATE and
  // no body, AUTHENTICATE with the first sealed message, then sealed
  // messages without credentials.
  void expectOneSealedHandshakePerConnection() {
    std::map<int, std::vector<standin::RecordedRequest>> connections;
    for (const auto& request : service_->Requests()) connections[request.conn].push_back(request);
    for (const auto& [number, requests] : connections) {
      SCOPED_TRACE("connection " + std::to_string(number));
      ASSERT_GE(requests.size(), 3u);
      EXPECT_EQ(requests[0].headers.count("Authorization"), 0u);
      EXPECT_EQ(requests[0].body, "");
      EXPECT_EQ(HeaderOf(requests[1], "Authorization").substr(0, 5), "NTLM ");
      EXPECT_EQ(requests[1].body, "");
      EXPECT_EQ(HeaderOf(requests[2], "Authorization").substr(0, 5), "NTLM ");
      for (size_t i = 2; i < requests.size(); ++i) {
        EXPECT_TRUE(requests[i].sealed) << i;
        EXPECT_EQ(requests[i].refused, "") << i;
        EXPECT_EQ(HeaderOf(requests[i], "Content-Type"),
                  "multipart/encrypted;protocol=\"application/HTTP-SPNEGO-session-encrypted\";"
                  "boundary=\"Encrypted Boundary\"");
        if (i > 2) {
          EXPECT_EQ(requests[i].headers.count("Authorization"), 0u) << i;
        }
      }
    }
  }

  TempDir dir_;
  std::unique_ptr<standin::StandinProcess> service_;
};

TEST_F(SealedRunTest, BothStreamsAndTheExitCodeComeSealed) {
  start({"--encrypt"});
  ProcessResult result = Run("out=secret-output\\n;err=secret-error;exit=3");
  EXPECT_EQ(result.exit_status, 3) << result.out;
  EXPECT_EQ(result.out, "secret-output\n");
  EXPECT_EQ(result.err, "secret-error");
  expectOneSealedHandshakePerConnection();
  expectNothingInClear({"secret-output", "secret-error"});
}

TEST_F(SealedRunTest, PipedInputReachesTheCommandWithItsEnd) {
  start({"--encrypt"});
  ProcessResult result = Run("cat", {}, "secret input\nsecond line\n");
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out, "secret input\nsecond line\n");
  auto sends = service_->Requests("send");
  ASSERT_FALSE(sends.empty());
  expectOneSealedHandshakePerConnection();
  expectNothingInClear({"secret input"});
}

// The OperationTimeout fault is read from inside the sealed 500 answer.
TEST_F(SealedRunTest, OperationTimeoutFaultArrivesSealedAndIsAskedAgain) {
  start({"--encrypt", "--fault", "receive:optimeout@1-2"});
  ProcessResult result = Run("out=late\\n;exit=4");
  EXPECT_EQ(result.exit_status, 4) << result.out;
  EXPECT_EQ(result.out, "late\n");
  EXPECT_EQ(service_->Requests("receive").size(), 3u);
  int sealed_faults = 0;
  for (const auto& answer : service_->Answers()) {
    if (answer.status == 500 && answer.sealed) ++sealed_faults;
  }
  EXPECT_EQ(sealed_faults, 2);
}

TEST_F(SealedRunTest, DroppedConnections) {
  // Closed after an answer: the next request goes on a new connection with
  // a handshake of its own, and the run goes on.
  start({"--encrypt", "--fault", "command:close"});
  ProcessResult result = Run("out=after\\n;exit=2");
  EXPECT_EQ(result.exit_status, 2) << result.out;
  EXPECT_EQ(result.out, "after\n");
  auto receives = service_->Requests("receive");
  auto commands = service_->Requests("command");
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_FALSE(receives.empty());
  EXPECT_NE(receives[0].conn, commands[0].conn);
  // The context went with the closed connection: the new one starts with
  // the handshake, not with a message sealed under the old context.
  expectOneSealedHandshakePerConnection();
  expectNothingInClear({"after"});

  // Closed instead of an answer: the Receive is not sent again and the run
  // ends with the EOF error, as without sealing.
  start({"--encrypt", "--fault", "receive:drop@2"});
  result = Run("out=first\\n;silent=20;out=x");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out.substr(0, 20), "first\nunknown error ");
  EXPECT_NE(result.out.find("EOF"), std::string::npos) << result.out;
  EXPECT_EQ(service_->Requests("receive").size(), 2u);
}

// An answer whose sealed bytes were changed on the way, or one that comes
// in clear on an encrypted connection: an error, status 1, and not one
// byte of it printed.
TEST_F(SealedRunTest, AnswersThatAreNotSealedAsAgreedAreErrorsAndNothingIsPrinted) {
  struct Case {
    const char* fault;
    const char* out;
  } cases[] = {
      {"receive:tamper@1",
       "unknown error NTLM: a sealed answer that does not verify: the signature does not "
       "verify\n"},
      {"receive:clear@1",
       "unknown error NTLM: the service answered in clear (status 200) on an encrypted "
       "connection\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    start({"--encrypt", "--fault", c.fault});
    ProcessResult result = Run("out=must not appear\\n");
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
  }
}

// A 401 on an authenticated connection: the context is gone, the handshake
// runs again on that connection and the message goes sealed anew.
TEST_F(SealedRunTest, ForgottenContextIsAuthenticatedAgainOnTheSameConnection) {
  // From a terminal nothing is sent as input: every request runs in turn on
  // the one connection, so the first Receive goes on an authenticated one.
  start({"--encrypt", "--fault", "receive:forget@1"});
  ProcessResult result = Run("out=again\\n;exit=6", {}, "", nullptr, StdinMode::kTerminal);
  EXPECT_EQ(result.exit_status, 6) << result.out;
  EXPECT_EQ(result.out, "again\n");
  auto receives = service_->Requests("receive");
  ASSERT_GE(receives.size(), 2u);
  EXPECT_EQ(receives[1].conn, receives[0].conn);  // sealed anew there
  int negotiates = 0;
  for (const auto& request : service_->Requests()) {
    EXPECT_EQ(request.conn, receives[0].conn);
    if (HeaderOf(request, "Authorization").substr(0, 5) == "NTLM " && request.body.empty()) {
      ++negotiates;
    }
  }
  EXPECT_EQ(negotiates, 2);
  expectNothingInClear({"again"});
}

TEST_F(SealedRunTest, NoEncryptionSendsPlainSoapWhereTheServiceAllowsIt) {
  start({});
  ProcessResult result = Run("out=plain\\n", {"-noencryption"});
  EXPECT_EQ(result.exit_status, 0) << result.out;
  EXPECT_EQ(result.out, "plain\n");
  auto creates = service_->Requests("create");
  ASSERT_EQ(creates.size(), 3u);  // the whole request on every leg, as before
  EXPECT_FALSE(creates[2].sealed);
  for (const auto& answer : service_->Answers()) EXPECT_FALSE(answer.sealed);

  // A stock host refuses it, and runs nothing.
  start({"--encrypt"});
  result = Run("out=plain\\n", {"-noencryption"});
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "http response error: 400 - invalid content type\n"
            "hint: the service refused an unencrypted message (400 without SOAP), as hosts do "
            "that demand encryption over http: leave out -noencryption\n");
  auto requests = service_->Requests("create");
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[2].refused, "plain");
  EXPECT_TRUE(service_->Requests("command").empty());
}

// Over HTTPS the logon carries the binding to the service's certificate,
// hashed as its signature is; a relay that ends TLS with a certificate of its
// own is refused by a strict service.
class ChannelBindingTest : public SealedRunTest {};

TEST_F(ChannelBindingTest, StrictServiceTakesTheBindingForEitherHash) {
  for (const char* digest : {"sha256", "sha384"}) {
    SCOPED_TRACE(digest);
    TempDir dir;
    auto certs = standin::MakeTestCertificates(dir.path(), digest);
    ASSERT_TRUE(certs.ok()) << certs.message();
    start({"--cbt", "strict", "--tls-cert", certs->server_cert, "--tls-key", certs->server_key});
    ProcessResult result = Run("out=bound\\n;exit=5", {"-https", "-cacert", certs->ca_cert});
    EXPECT_EQ(result.exit_status, 5) << result.out;
    EXPECT_EQ(result.out, "bound\n");
  }
}

TEST_F(ChannelBindingTest, StrictServiceRefusesATlsTerminatingRelay) {
  auto certs = standin::MakeTestCertificates(dir_.path());
  ASSERT_TRUE(certs.ok()) << certs.message();
  TempDir relay_dir;
  auto relay_certs = standin::MakeTestCertificates(relay_dir.path());
  ASSERT_TRUE(relay_certs.ok()) << relay_certs.message();
  for (const char* cbt : {"none", "strict"}) {
    SCOPED_TRACE(cbt);
    start({"--cbt", cbt, "--tls-cert", certs->server_cert, "--tls-key", certs->server_key});
    auto relay = standin::StandinProcess::StartRelay(service_->port(), relay_certs->server_cert,
                                                     relay_certs->server_key);
    ASSERT_TRUE(relay.ok()) << relay.message();
    ProcessResult result = Run("out=through the relay", {"-https", "-insecure"}, "",
                               relay->get());
    if (std::string(cbt) == "none") {
      EXPECT_EQ(result.exit_status, 0) << result.out;
      EXPECT_EQ(result.out, "through the relay");
    } else {
      EXPECT_EQ(result.exit_status, 1);
      EXPECT_EQ(result.out,
                "http response error: 401 - invalid content type\n"
                "hint: the service refused the NTLM logon of user (wrong password, an account "
                "it does not accept, or a machine in between that ends TLS and breaks the "
                "logon's binding to the service's certificate)\n");
      EXPECT_TRUE(service_->Requests("command").empty());
    }
  }
}

}  // namespace
}  // namespace tarvik
