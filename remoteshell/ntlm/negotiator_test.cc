// The session negotiator with the NTLM way against a scripted server: what
// it sends on each leg, and what it makes of answers a real service would
// not give.
#include "remoteshell/ntlm/negotiator.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/base64/base64.h"
#include "platform/http/testing/test_server.h"
#include "remoteshell/client.h"
#include "remoteshell/ntlm/test_vectors.h"
#include "remoteshell/soap/message.h"

namespace remoteshell::ntlm {
namespace {

using platform::http::testing::ReceivedRequest;
using platform::http::testing::TestConnection;
using platform::http::testing::TestServer;

std::string answer(int status, const std::string& authenticate) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  if (!authenticate.empty()) text += "WWW-Authenticate: " + authenticate + "\r\n";
  return text + "Content-Length: 4\r\n\r\nbody";
}

std::string exampleChallenge() {
  return platform::base64::Encode(testing::Unhex(testing::kChallengeMessage));
}

// Answers the n-th request of a connection (from 0) with answers[n] and
// records what arrived.
class ScriptedServer {
 public:
  // The handler counts from 0 again on each connection, so a client that opened a second
  // connection in mid-handshake would get answers[0] there and not the next step. It returns once
  // the answers run out or no further request can be read.
  explicit ScriptedServer(std::vector<std::string> answers)
      : answers_(std::move(answers)), server_([this](TestConnection& connection) {
          ReceivedRequest request;
          for (size_t n = 0; n < answers_.size() && connection.ReadRequest(&request); ++n) {
            {
              // Recorded before the answer is written, so a test that has received an answer finds
              // its request in requests().
              std::lock_guard<std::mutex> lock(mutex_);
              requests_.push_back(request);
            }
            connection.Write(answers_[n]);
          }
        }) {}

  std::string url() const { return server_.url(); }
  int accepted() const { return server_.accepted(); }
  // Returns a copy taken under the lock, because the handler may still be appending.
  std::vector<ReceivedRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  std::vector<std::string> answers_;
  std::mutex mutex_;
  std::vector<ReceivedRequest> requests_;
  // Declared last: the handler uses the members above, so they must exist before the server starts
  // and outlive it.
  TestServer server_;
};

class NtlmNegotiatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = platform::http::ConnectionPool::New({});
    ASSERT_TRUE(pool.ok()) << pool.message();
    pool_ = std::move(*pool);
    negotiator_ = std::make_unique<session::SessionNegotiator>(
        pool_.get(), NewNtlmSignIn(SplitUserName("user", "pass"), "Basic dXNlcjpwYXNz"),
        /*seal_http=*/false);
  }

  platform::Result<platform::http::Response> send(const std::string& url) {
    platform::http::Request request;
    request.url = url;
    request.headers = {{"Content-Type", "application/soap+xml;charset=UTF-8"}};
    request.body = "the request";
    return negotiator_->RoundTrip(request);
  }

  std::unique_ptr<platform::http::ConnectionPool> pool_;
  std::unique_ptr<session::SessionNegotiator> negotiator_;
};

TEST_F(NtlmNegotiatorTest, HandshakeRunsOnOneConnectionUnderTheChallengesScheme) {
  ScriptedServer server(
      {answer(401, "Negotiate"), answer(401, "NTLM " + exampleChallenge()), answer(200, "")});
  auto response = send(server.url());
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response->status, 200);
  EXPECT_EQ(server.accepted(), 1);
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[0].HasHeader("Authorization"));
  EXPECT_EQ(requests[1].Header("Authorization").substr(0, 10), "Negotiate ");
  EXPECT_EQ(requests[2].Header("Authorization").substr(0, 5), "NTLM ");
  for (const auto& request : requests) {
    EXPECT_EQ(request.body, "the request");
    EXPECT_EQ(request.Header("Content-Type"), "application/soap+xml;charset=UTF-8");
  }
}

TEST_F(NtlmNegotiatorTest, AnswersThatEndTheHandshakeEarly) {
  struct Case {
    const char* name;
    std::vector<std::string> answers;
    int status;  // of the result
    size_t sent;
  } cases[] = {
      {"first answer not 401", {answer(200, "")}, 200, 1},
      {"offer is Basic, over http", {answer(401, "Basic realm=\"x\"")}, 401, 1},
      {"no offer at all", {answer(401, "")}, 401, 1},
      {"challenge without token", {answer(401, "NTLM"), answer(401, "NTLM")}, 401, 2},
      {"challenge of another scheme", {answer(401, "NTLM"), answer(401, "Basic x")}, 401, 2},
      {"negotiate accepted outright", {answer(401, "NTLM"), answer(200, "")}, 200, 2},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.answers);
    auto response = send(server.url());
    ASSERT_TRUE(response.ok()) << c.name << ": " << response.message();
    EXPECT_EQ(response->status, c.status) << c.name;
    EXPECT_EQ(response->body, "body") << c.name;
    auto requests = server.requests();
    EXPECT_EQ(requests.size(), c.sent) << c.name;
    for (const auto& request : requests) {
      EXPECT_NE(request.Header("Authorization").substr(0, 5), "Basic") << c.name;
    }
  }
}

TEST_F(NtlmNegotiatorTest, HostileChallengesAreErrors) {
  const std::string truncated = platform::base64::Encode(
      testing::Unhex(testing::kChallengeMessage).substr(0, 60));
  struct Case {
    std::string challenge;
    std::string message;
  } cases[] = {
      {"NTLM %%%%", "NTLM challenge: not base64: illegal base64 data at input byte 0"},
      {"NTLM " + platform::base64::Encode("garbage"), "NTLM challenge: not an NTLM message"},
      {"NTLM " + truncated, "NTLM challenge: target name lies outside the message"},
  };
  for (const Case& c : cases) {
    ScriptedServer server({answer(401, "NTLM"), answer(401, c.challenge)});
    auto response = send(server.url());
    ASSERT_FALSE(response.ok()) << c.challenge;
    EXPECT_EQ(response.message(), c.message);
    EXPECT_EQ(server.requests().size(), 2u);
  }
}

// Through Post: a failed handshake is an "unknown error", a refused one is
// the 401 that Post reports for its missing SOAP content type.
TEST(ClientNTLMPost, HandshakeFailuresReachTheCaller) {
  struct Case {
    std::vector<std::string> answers;
    std::string message;
  } cases[] = {
      {{answer(401, "NTLM"), answer(401, "NTLM " + platform::base64::Encode("garbage"))},
       "unknown error NTLM challenge: not an NTLM message"},
      {{answer(401, "Basic realm=\"x\"")}, "http response error: 401 - invalid content type"},
  };
  for (const Case& c : cases) {
    ScriptedServer server(c.answers);
    Endpoint endpoint = NewEndpoint("127.0.0.1", std::stoi(server.url().substr(17)), false,
                                    false, "", std::chrono::seconds(10));
    SignIn sign_in;
    sign_in.way = SignIn::Way::kNtlm;
    sign_in.username = "user";
    sign_in.password = "pass";
    auto client = NewClientWithParameters(endpoint, sign_in, DefaultParameters());
    ASSERT_TRUE(client.ok()) << client.message();
    soap::SoapMessage message;
    auto answer = (*client)->sendRequest(message);
    EXPECT_EQ(answer.message(), c.message);
  }
}

}  // namespace
}  // namespace remoteshell::ntlm
