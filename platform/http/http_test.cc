#include "platform/http/http.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "platform/http/testing/test_server.h"

namespace platform::http {
namespace {

using ::testing::HasSubstr;
using testing::Answer;
using testing::FullListener;
using testing::MakeTestCertificates;
using testing::ReceivedRequest;
using testing::TestCertificates;
using testing::TestConnection;
using testing::TestServer;

std::unique_ptr<ConnectionPool> newPool(TransportOptions options = {}) {
  Result<std::unique_ptr<ConnectionPool>> pool = ConnectionPool::New(std::move(options));
  EXPECT_TRUE(pool.ok()) << pool.message();
  return std::move(*pool);
}

Request post(const std::string& url, std::string_view body = "<e/>") {
  Request request;
  request.url = url;
  request.headers = {{"Content-Type", "application/soap+xml;charset=UTF-8"},
                     {"Authorization", "Basic dTpw"}};
  request.body = body;
  return request;
}

// Answers every request on every connection with 200 and the request's
// connection number as body.
void echoConnectionNumber(TestConnection& connection) {
  ReceivedRequest request;
  while (connection.ReadRequest(&request)) {
    connection.Write(Answer(200, "application/soap+xml", std::to_string(connection.number())));
  }
}

TEST(OfferedSchemesTest, EachSchemeOnceInTheOrderOffered) {
  struct Case {
    std::vector<std::string> challenges;
    std::vector<std::string> schemes;
  } cases[] = {
      {{"Negotiate", "Kerberos"}, {"Negotiate", "Kerberos"}},
      {{"Negotiate YIIC+w=="}, {"Negotiate"}},
      {{"Negotiate, Basic realm=\"WSMAN\""}, {"Negotiate", "Basic"}},
      {{"Basic realm=\"a\", charset=\"UTF-8\"", "NTLM"}, {"Basic", "NTLM"}},
      {{"Negotiate", "negotiate", " NTLM ,Negotiate"}, {"Negotiate", "NTLM"}},
      {{"", " , "}, {}},
  };
  for (const Case& c : cases) {
    Response response;
    for (const std::string& value : c.challenges) {
      response.headers.push_back({"WWW-Authenticate", value});
    }
    response.headers.push_back({"Content-Type", "text/plain"});
    EXPECT_EQ(OfferedSchemes(response), c.schemes) << ::testing::PrintToString(c.challenges);
  }
}

TEST(ExchangeTest, SendsExactlyTheGivenHeadersAndBody) {
  std::mutex mutex;
  ReceivedRequest seen;
  TestServer server([&](TestConnection& connection) {
    ReceivedRequest request;
    if (!connection.ReadRequest(&request)) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen = request;
    }
    connection.Write(
        "HTTP/1.1 500 Internal\r\nContent-Type: application/soap+xml\r\nX-B: 1\r\n"
        "x-a: 2\r\nContent-Length: 5\r\n\r\nfault");
  });
  std::unique_ptr<ConnectionPool> pool = newPool();
  Result<Response> response = pool->RoundTrip(post(server.url(), "<body>é</body>"));
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response->status, 500);
  EXPECT_EQ(response->body, "fault");
  EXPECT_TRUE(response->body_error.ok());
  ASSERT_EQ(response->headers.size(), 4u);
  EXPECT_EQ(response->headers[1].name, "X-B");
  EXPECT_EQ(response->headers[2].name, "x-a");
  ASSERT_NE(response->FindHeader("X-A"), nullptr);
  EXPECT_EQ(*response->FindHeader("X-A"), "2");
  EXPECT_EQ(response->FindHeader("Www-Authenticate"), nullptr);

  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/wsman");
  EXPECT_EQ(seen.body, "<body>é</body>");
  std::vector<std::string> names;
  for (const auto& header : seen.headers) names.push_back(header.first);
  EXPECT_THAT(names, ::testing::UnorderedElementsAre("Host", "Content-Type", "Authorization",
                                                     "Content-Length"));
  EXPECT_EQ(seen.Header("Content-Type"), "application/soap+xml;charset=UTF-8");
  EXPECT_EQ(seen.Header("Authorization"), "Basic dTpw");
  EXPECT_EQ(seen.Header("Content-Length"), "15");
}

TEST(ExchangeTest, EmptyBodyIsSentWithZeroLength) {
  std::atomic<bool> zero{false};
  TestServer server([&](TestConnection& connection) {
    ReceivedRequest request;
    if (!connection.ReadRequest(&request)) return;
    zero = request.Header("Content-Length") == "0" && !request.HasHeader("Content-Type");
    connection.Write(Answer(200, "application/soap+xml", ""));
  });
  Request request;
  request.url = server.url();
  Result<Response> response = newPool()->RoundTrip(request);
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response->body, "");
  EXPECT_TRUE(zero);
}

TEST(ExchangeTest, SequentialRequestsShareOneConnection) {
  TestServer server(echoConnectionNumber);
  std::unique_ptr<ConnectionPool> pool = newPool();
  for (int i = 0; i < 3; ++i) {
    Result<Response> response = pool->RoundTrip(post(server.url()));
    ASSERT_TRUE(response.ok()) << response.message();
    EXPECT_EQ(response->body, "1");
  }
  ConnectionPool::Lease lease = pool->Acquire();
  for (int i = 0; i < 3; ++i) {
    Result<Response> response = lease->Exchange(post(server.url()));
    ASSERT_TRUE(response.ok()) << response.message();
    EXPECT_EQ(response->body, "1");
  }
  EXPECT_EQ(server.accepted(), 1);
}

TEST(ExchangeTest, ReconnectsWhenTheServerClosedAnIdleConnection) {
  TestServer server([](TestConnection& connection) {
    ReceivedRequest request;
    if (!connection.ReadRequest(&request)) return;
    connection.Write(Answer(200, "application/soap+xml", std::to_string(connection.number())));
    connection.Close();
  });
  std::unique_ptr<ConnectionPool> pool = newPool();
  ASSERT_TRUE(pool->RoundTrip(post(server.url())).ok());
  testing::AwaitSocketsTo(server.port(), testing::kCloseWait, 1);  // the close has come
  Result<Response> second = pool->RoundTrip(post(server.url()));
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(second->body, "2");
}

// A request bound to its connection goes out on the kept one or not at
// all: with none kept yet, or once the server has closed it, the exchange
// fails having sent nothing, the context goes with the connection, and the
// next exchange knowingly opens a new one.
TEST(ExchangeTest, BoundRequestGoesOutOnItsConnectionOrNotAtAll) {
  const std::string kUnsent = "the connection was closed before the request went out";
  std::atomic<int> requests{0};
  TestServer server([&](TestConnection& connection) {
    ReceivedRequest request;
    if (!connection.ReadRequest(&request)) return;
    ++requests;
    connection.Write(Answer(200, "application/soap+xml", std::to_string(connection.number())));
    connection.Close();
  });
  std::unique_ptr<ConnectionPool> pool = newPool();
  ConnectionPool::Lease connection = pool->Acquire();
  Request bound = post(server.url());
  bound.same_connection = true;

  Result<Response> none = connection->Exchange(bound);
  EXPECT_EQ(none.message(), "Post \"" + server.url() + "\": " + kUnsent);
  EXPECT_EQ(none.kind(), ErrorKind::kConnectionLost);
  EXPECT_TRUE(connection->unsent());
  EXPECT_EQ(server.accepted(), 0);

  ASSERT_TRUE(connection->Exchange(post(server.url())).ok());
  EXPECT_FALSE(connection->unsent());
  connection->SetContext(std::make_unique<Connection::Context>());
  testing::AwaitSocketsTo(server.port(), testing::kCloseWait, 1);  // the close has come
  Result<Response> closed = connection->Exchange(bound);
  EXPECT_EQ(closed.message(), "Post \"" + server.url() + "\": " + kUnsent);
  EXPECT_TRUE(connection->unsent());
  EXPECT_EQ(connection->context(), nullptr);
  EXPECT_FALSE(connection->CheckKeptConnection());

  Result<Response> fresh = connection->Exchange(post(server.url()));
  ASSERT_TRUE(fresh.ok()) << fresh.message();
  EXPECT_EQ(fresh->body, "2");
  EXPECT_TRUE(fresh->new_connection);
  EXPECT_EQ(requests.load(), 2);

  // On a connection the server keeps, it goes out there.
  TestServer keeping(echoConnectionNumber);
  ConnectionPool::Lease kept = pool->Acquire();
  ASSERT_TRUE(kept->Exchange(post(keeping.url())).ok());
  EXPECT_TRUE(kept->CheckKeptConnection());
  bound.url = keeping.url();
  Result<Response> same = kept->Exchange(bound);
  ASSERT_TRUE(same.ok()) << same.message();
  EXPECT_EQ(same->body, "1");
  EXPECT_FALSE(same->new_connection);
}

// A request that went out on a kept connection which then ended without an
// answer may have reached the service: it is reported, not sent again.
TEST(ExchangeTest, RequestSentOnAConnectionThatEndsIsNotSentAgain) {
  std::atomic<int> requests{0};
  TestServer server([&](TestConnection& connection) {
    ReceivedRequest request;
    while (connection.ReadRequest(&request)) {
      if (++requests == 2) {
        connection.Close();
        return;
      }
      connection.Write(Answer(200, "application/soap+xml", "answered"));
    }
  });
  std::unique_ptr<ConnectionPool> pool = newPool();
  ASSERT_TRUE(pool->RoundTrip(post(server.url(), std::string(100000, 'x'))).ok());
  Result<Response> second = pool->RoundTrip(post(server.url(), std::string(100000, 'y')));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.message(), "Post \"" + server.url() + "\": EOF");
  EXPECT_EQ(second.kind(), ErrorKind::kConnectionLost);
  EXPECT_EQ(requests.load(), 2);
  Result<Response> third = pool->RoundTrip(post(server.url()));
  ASSERT_TRUE(third.ok()) << third.message();
  EXPECT_EQ(third->body, "answered");
}

// The connection left from a former destination must not cost the new one
// its reuse. libcurl's choice between the two is timing-dependent, hence
// the repetitions.
TEST(ExchangeTest, KeepsTheConnectionToANewDestination) {
  for (int round = 0; round < 20; ++round) {
    TestServer former(echoConnectionNumber);
    TestServer next(echoConnectionNumber);
    std::unique_ptr<ConnectionPool> pool = newPool();
    ConnectionPool::Lease connection = pool->Acquire();
    ASSERT_TRUE(connection->Exchange(post(former.url())).ok());
    for (int i = 0; i < 3; ++i) {
      Result<Response> response = connection->Exchange(post(next.url()));
      ASSERT_TRUE(response.ok()) << response.message();
      EXPECT_EQ(response->body, "1") << "round " << round << ", exchange " << i;
    }
    ASSERT_EQ(next.accepted(), 1) << "round " << round;
  }
}

TEST(ExchangeTest, ConcurrentRequestsRunOnTwoConnections) {
  // Each connection holds its answer until both requests have arrived, so
  // the exchanges only finish if they are in flight at the same time.
  std::mutex mutex;
  std::condition_variable arrived;
  int requests = 0;
  TestServer server([&](TestConnection& connection) {
    ReceivedRequest request;
    while (connection.ReadRequest(&request)) {
      std::unique_lock<std::mutex> lock(mutex);
      ++requests;
      arrived.notify_all();
      bool both = arrived.wait_for(lock, std::chrono::seconds(10), [&] { return requests >= 2; });
      lock.unlock();
      connection.Write(Answer(200, "application/soap+xml", both ? "together" : "alone"));
    }
  });
  std::unique_ptr<ConnectionPool> pool = newPool();
  Result<Response> first = Status::Error("not run");
  std::thread other([&] { first = pool->RoundTrip(post(server.url())); });
  Result<Response> second = pool->RoundTrip(post(server.url()));
  other.join();
  ASSERT_TRUE(first.ok()) << first.message();
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(first->body, "together");
  EXPECT_EQ(second->body, "together");
  EXPECT_EQ(server.accepted(), 2);
}

struct FailureCase {
  const char* name;
  std::function<void(TestConnection&)> script;
  std::chrono::milliseconds header_timeout;
  std::string error;      // the whole text after `Post "URL": `; empty: success
  std::string body_error;  // expected when the head arrived
  std::string body;
  ErrorKind kind = ErrorKind::kNone;  // of the error or the body error
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, GivesTheDocumentedText) {
  const FailureCase& c = GetParam();
  TestServer server([&](TestConnection& connection) {
    ReceivedRequest request;
    if (connection.ReadRequest(&request)) c.script(connection);
  });
  Request request = post(server.url());
  request.header_timeout = c.header_timeout;
  Result<Response> response = newPool()->RoundTrip(request);
  if (!c.error.empty()) {
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.message(), "Post \"" + server.url() + "\": " + c.error);
    EXPECT_EQ(response.kind(), c.kind);
    return;
  }
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response->body_error.message(), c.body_error);
  EXPECT_EQ(response->body_error.kind(), c.kind);
  EXPECT_EQ(response->body, c.body);
}

void sleepFor(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureTest,
    ::testing::Values(
        FailureCase{"ClosedBeforeAnswer", [](TestConnection& c) { c.Close(); },
                    std::chrono::milliseconds(0), "EOF", "", "", ErrorKind::kConnectionLost},
        FailureCase{"ResetBeforeAnswer", [](TestConnection& c) { c.Reset(); },
                    std::chrono::milliseconds(0),
                    "EOF (Failure when receiving data from the peer: Recv failure: Connection reset by peer)",
                    "", "", ErrorKind::kConnectionLost},
        FailureCase{"ClosedInsideHead",
                    [](TestConnection& c) {
                      c.Write("HTTP/1.1 200 OK\r\nContent-Ty");
                      c.Close();
                    },
                    std::chrono::milliseconds(0), "unexpected EOF", "", "",
                    ErrorKind::kConnectionLost},
        FailureCase{"ClosedInsideBody",
                    [](TestConnection& c) {
                      c.Write("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhalf");
                      c.Close();
                    },
                    std::chrono::milliseconds(0), "", "unexpected EOF", "half",
                    ErrorKind::kConnectionLost},
        // The longest header line taken is 102399 bytes, its line end included.
        FailureCase{"LongestHeaderLine",
                    [](TestConnection& c) {
                      c.Write("HTTP/1.1 200 OK\r\nX-Long: " + std::string(102399 - 10, 'a') +
                              "\r\nContent-Length: 4\r\n\r\nlong");
                    },
                    std::chrono::milliseconds(0), "", "", "long"},
        FailureCase{"HeaderLineTooLong",
                    [](TestConnection& c) {
                      c.Write("HTTP/1.1 200 OK\r\nX-Long: " + std::string(102400 - 10, 'a') +
                              "\r\nContent-Length: 4\r\n\r\nlong");
                    },
                    std::chrono::milliseconds(0),
                    "the service sent a header line longer than 102399 bytes", "", "",
                    ErrorKind::kOther},
        FailureCase{"HeadLate",
                    [](TestConnection& c) {
                      sleepFor(2500);
                      c.Write(Answer(200, "application/soap+xml", "late"));
                    },
                    std::chrono::milliseconds(1000), "timeout awaiting response headers", "",
                    "", ErrorKind::kTimedOut},
        FailureCase{"HeadInTimeBodySlow",
                    [](TestConnection& c) {
                      c.Write("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nsl");
                      sleepFor(2500);
                      c.Write("ow");
                    },
                    std::chrono::milliseconds(1000), "", "", "slow"},
        FailureCase{"HeadLateWithoutLimit",
                    [](TestConnection& c) {
                      sleepFor(1500);
                      c.Write(Answer(200, "application/soap+xml", "late"));
                    },
                    std::chrono::milliseconds(0), "", "", "late"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// The body limits: a body past the size limit is cut and its connection
// closed; an unwanted body is dropped, a short one keeping the connection;
// a body that does not arrive in time fails the exchange. The second
// request shows whether the first one's connection served again.
struct BodyLimitCase {
  const char* name;
  std::string answer;
  size_t max_body_size;
  bool wanted;
  std::string error;  // after `Post "URL": `; empty: success
  std::string body_error;
  std::string body;
  int connections;  // after both requests
  ErrorKind kind = ErrorKind::kNone;  // of the error or the body error
};

void PrintTo(const BodyLimitCase& c, std::ostream* os) { *os << c.name; }

class BodyLimitTest : public ::testing::TestWithParam<BodyLimitCase> {};

TEST_P(BodyLimitTest, CutsDropsOrTimesOut) {
  const BodyLimitCase& c = GetParam();
  TestServer server([&](TestConnection& connection) {
    ReceivedRequest request;
    bool first = connection.number() == 1;
    while (connection.ReadRequest(&request)) {
      connection.Write(first ? c.answer : Answer(200, "application/soap+xml", "next"));
      if (first && c.answer.ends_with("never")) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        return;
      }
      first = false;
    }
  });
  std::unique_ptr<ConnectionPool> pool = newPool();
  Request request = post(server.url());
  request.max_body_size = c.max_body_size;
  request.body_timeout = std::chrono::milliseconds(1000);
  request.want_body = [&c](const Response&) { return c.wanted; };
  Result<Response> response = pool->RoundTrip(request);
  if (!c.error.empty()) {
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.message(), "Post \"" + server.url() + "\": " + c.error);
    EXPECT_EQ(response.kind(), c.kind);
    return;
  }
  ASSERT_TRUE(response.ok()) << response.message();
  EXPECT_EQ(response->body_error.message(), c.body_error);
  EXPECT_EQ(response->body_error.kind(), c.kind);
  EXPECT_EQ(response->body, c.body);
  Result<Response> next = pool->RoundTrip(post(server.url()));
  ASSERT_TRUE(next.ok()) << next.message();
  EXPECT_EQ(next->body, "next");
  EXPECT_EQ(server.accepted(), c.connections);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BodyLimitTest,
    ::testing::Values(
        BodyLimitCase{"WithinTheLimit", Answer(200, "application/soap+xml", "0123456789"), 10,
                      true, "", "", "0123456789", 1},
        BodyLimitCase{"PastTheLimit", Answer(200, "application/soap+xml", "0123456789!"), 10,
                      true, "", "response body larger than 10 bytes", "", 2, ErrorKind::kOther},
        BodyLimitCase{"UnwantedShortBodyDrained", Answer(200, "text/xml", std::string(1000, 'x')),
                      0, false, "", "", "", 1},
        BodyLimitCase{"UnwantedLongBodyClosesTheConnection",
                      Answer(200, "text/xml", std::string(1 << 20, 'x')), 0, false, "",
                      "Failed writing received data to disk/application: Failure writing output "
                      "to destination",
                      "", 2, ErrorKind::kOther},
        BodyLimitCase{"BodyNeverComes",
                      "HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
                      "Content-Length: 1000\r\n\r\nthe rest comes never",
                      0, true, "timeout awaiting response body", "", "", 1, ErrorKind::kTimedOut}),
    [](const ::testing::TestParamInfo<BodyLimitCase>& info) { return info.param.name; });

TEST(MaskPasswordsTest, HidesEveryPasswordAndNothingElse) {
  struct Case {
    std::string text, masked;
  } cases[] = {
      {"Unsupported proxy syntax in 'http://user:secret@[::1'",
       "Unsupported proxy syntax in 'http://user:***@[::1'"},
      {"Post \"http://u:p@h:5985/wsman\": via http://v:q:r@proxy:3128",
       "Post \"http://u:***@h:5985/wsman\": via http://v:***@proxy:3128"},
      {"http://user@host:1/a https://h:1/", "http://user@host:1/a https://h:1/"},
      {"http://a:b@c@d", "http://a:***@d"},
      {"no URL: at all @ here", "no URL: at all @ here"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskPasswords(c.text), c.masked) << c.text;
}

TEST(ExchangeTest, RefusedConnectionNamesTheCause) {
  int port;
  {
    TestServer server(echoConnectionNumber);
    port = server.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/wsman";
  Result<Response> response = newPool()->RoundTrip(post(url));
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.message(), HasSubstr("Post \"" + url + "\": Couldn't connect to server"));
  EXPECT_THAT(response.message(), ::testing::Not(HasSubstr("EOF")));
  EXPECT_EQ(response.kind(), ErrorKind::kConnectFailed);
  const ConnectFailure* facts = response.status().payload<ConnectFailure>();
  ASSERT_NE(facts, nullptr);
  EXPECT_EQ(facts->host, "127.0.0.1");
  EXPECT_EQ(facts->port, std::to_string(port));
  EXPECT_EQ(facts->system_error, ECONNREFUSED);
  EXPECT_FALSE(facts->name_not_found);
}

// The whole exchange has a time limit, connecting included.
TEST(ExchangeTest, ExchangePastItsTimeLimitTimesOut) {
  TestServer server([](TestConnection& connection) {
    ReceivedRequest request;
    connection.ReadRequest(&request);
    connection.WaitForBytes();  // until the client goes
  });
  Request request = post(server.url());
  request.total_timeout = std::chrono::milliseconds(200);
  Result<Response> response = newPool()->RoundTrip(request);
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.message(), HasSubstr("Post \"" + server.url() + "\": Timeout was reached"));
  EXPECT_EQ(response.kind(), ErrorKind::kTimedOut);
}

// An allocation failure in a callback fails the exchange as out of memory,
// with exactly that text.
TEST(ExchangeTest, AllocationFailureInACallbackIsOutOfMemory) {
  TestServer server(echoConnectionNumber);
  Request request = post(server.url());
  request.want_body = [](const Response&) -> bool { throw std::bad_alloc(); };
  Result<Response> response = newPool()->RoundTrip(request);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.message(), "out of memory");
  EXPECT_EQ(response.kind(), ErrorKind::kOutOfMemory);
}

TEST(ValidateURLTest, AcceptsHttpAndHttpsOnly) {
  EXPECT_TRUE(ValidateURL("http://host:5985/wsman").ok());
  EXPECT_TRUE(ValidateURL("https://[::1]:5986/wsman").ok());
  EXPECT_FALSE(ValidateURL("http://::1:5985/wsman").ok());
  EXPECT_FALSE(ValidateURL("http://ho st:5985/wsman").ok());
  EXPECT_EQ(ValidateURL("ftp://host/x").message(),
            "parse \"ftp://host/x\": unsupported protocol scheme \"ftp\"");
}

// --- TLS ---

struct TlsCase {
  const char* name;
  bool insecure;
  bool trust_authority;
  std::string server_name;
  bool ok;
};

void PrintTo(const TlsCase& c, std::ostream* os) { *os << c.name; }

class TlsTest : public ::testing::TestWithParam<TlsCase> {};

TEST_P(TlsTest, VerifiesAsConfigured) {
  const TlsCase& c = GetParam();
  // The certificate names only winrm.test, not the address the URL uses.
  static const TestCertificates certificates =
      MakeTestCertificates("winrm.test", false, /*loopback_address=*/false);
  std::mutex mutex;
  std::string presented;
  TestServer server(
      [&](TestConnection& connection) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          presented = connection.server_name();
        }
        echoConnectionNumber(connection);
      },
      &certificates);
  TransportOptions options;
  options.insecure = c.insecure;
  options.server_name = c.server_name;
  if (c.trust_authority) options.ca_certificates = certificates.authority_pem;
  Result<Response> response = newPool(options)->RoundTrip(post(server.url()));
  EXPECT_EQ(response.ok(), c.ok) << response.message();
  if (response.ok()) {
    EXPECT_EQ(response->body, "1");
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(presented, c.server_name);
  } else {
    EXPECT_THAT(response.message(), HasSubstr("Post \"" + server.url() + "\": "));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TlsTest,
    ::testing::Values(TlsCase{"InsecureTrustsAnything", true, false, "", true},
                      TlsCase{"UnknownAuthorityFails", false, false, "winrm.test", false},
                      TlsCase{"TrustedAuthorityWithServerName", false, true, "winrm.test", true},
                      TlsCase{"TrustedAuthorityWrongName", false, true, "other.test", false},
                      TlsCase{"TrustedAuthorityAddressNotInCertificate", false, true, "", false},
                      TlsCase{"InsecurePresentsServerName", true, false, "winrm.test", true}),
    [](const ::testing::TestParamInfo<TlsCase>& info) { return info.param.name; });

TEST(TlsTest, SelfSignedCertificateNeedsInsecureOrTrust) {
  TestCertificates certificates = MakeTestCertificates("localhost", /*self_signed=*/true);
  TestServer server(echoConnectionNumber, &certificates);
  TransportOptions insecure;
  insecure.insecure = true;
  EXPECT_TRUE(newPool(insecure)->RoundTrip(post(server.url())).ok());
  Result<Response> verified = newPool()->RoundTrip(post(server.url()));
  ASSERT_FALSE(verified.ok());
  EXPECT_THAT(verified.message(), HasSubstr("certificate"));
  TransportOptions trusted;
  trusted.ca_certificates = certificates.authority_pem;
  Result<Response> pinned = newPool(trusted)->RoundTrip(post(server.url()));
  EXPECT_TRUE(pinned.ok()) << pinned.message();
}

TEST(TlsTest, ClosedBeforeAnswerSaysEOF) {
  TestCertificates certificates = MakeTestCertificates("localhost");
  TestServer server(
      [](TestConnection& connection) {
        ReceivedRequest request;
        if (connection.ReadRequest(&request)) connection.Close();
      },
      &certificates);
  TransportOptions options;
  options.ca_certificates = certificates.authority_pem;
  Result<Response> response = newPool(options)->RoundTrip(post(server.url()));
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.message(), HasSubstr("\": EOF"));
  EXPECT_EQ(response.kind(), ErrorKind::kConnectionLost);
}

// A server that ends the connection during the handshake has also closed it
// before answering. It ends it once the ClientHello is there: a reset that
// came before would fail the connection itself. One that answers with what
// is not TLS, and then closes, fails the handshake: no end of the
// connection.
TEST(TlsTest, EndedInTheHandshakeSaysEOF) {
  struct Case {
    const char* name;
    std::function<void(TestConnection&)> script;
    std::string cause;  // how the text goes on after `Post "URL": `
    ErrorKind kind;
  } cases[] = {
      {"closed", [](TestConnection& c) { c.WaitForBytes(), c.Close(); }, "EOF (",
       ErrorKind::kConnectionLost},
      {"reset", [](TestConnection& c) { c.WaitForBytes(), c.Reset(); }, "EOF (",
       ErrorKind::kConnectionLost},
      {"not TLS, then closed",
       [](TestConnection& c) {
         c.WaitForBytes();
         c.Write(Answer(400, "text/plain", "not TLS"));
         c.Close();
       },
       "SSL connect error", ErrorKind::kTlsFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server(c.script);  // plain TCP: it never answers the ClientHello
    std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/wsman";
    TransportOptions options;
    options.insecure = true;
    Result<Response> response = newPool(options)->RoundTrip(post(url));
    ASSERT_FALSE(response.ok());
    EXPECT_THAT(response.message(), HasSubstr("Post \"" + url + "\": " + c.cause));
    EXPECT_EQ(response.kind(), c.kind);
  }
}

// --- Proxy and dialer ---

class EnvironmentGuard {
 public:
  EnvironmentGuard() {
    for (const char* name : kNames) unsetenv(name);
  }
  ~EnvironmentGuard() {
    for (const char* name : kNames) unsetenv(name);
  }

 private:
  static constexpr const char* kNames[] = {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY",
                                           "https_proxy", "NO_PROXY", "no_proxy"};
};

TEST(ProxyTest, ChosenFromTheEnvironmentForEachRequest) {
  std::mutex mutex;
  std::string target;
  TestServer proxy([&](TestConnection& connection) {
    ReceivedRequest request;
    while (connection.ReadRequest(&request)) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        target = request.target;
      }
      connection.Write(Answer(200, "application/soap+xml", "via proxy"));
    }
  });
  TestServer server([](TestConnection& connection) {
    ReceivedRequest request;
    while (connection.ReadRequest(&request)) {
      connection.Write(Answer(200, "application/soap+xml", "direct"));
    }
  });
  std::string proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port());
  struct Case {
    std::vector<std::pair<const char*, std::string>> environment;
    const char* body;
  };
  const Case cases[] = {
      {{}, "direct"},
      {{{"HTTP_PROXY", proxy_url}}, "via proxy"},
      {{{"http_proxy", proxy_url}}, "via proxy"},
      {{{"HTTP_PROXY", "127.0.0.1:" + std::to_string(proxy.port())}}, "via proxy"},
      {{{"HTTPS_PROXY", proxy_url}}, "direct"},
      {{{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "127.0.0.1"}}, "direct"},
      {{{"HTTP_PROXY", proxy_url}, {"no_proxy", "*"}}, "direct"},
      {{{"HTTP_PROXY", proxy_url}, {"NO_PROXY", "other.example"}}, "via proxy"},
  };
  std::unique_ptr<ConnectionPool> pool = newPool();
  for (const Case& c : cases) {
    EnvironmentGuard guard;
    std::string described;
    for (const auto& [name, value] : c.environment) {
      setenv(name, value.c_str(), 1);
      described += std::string(name) + "=" + value + " ";
    }
    Result<Response> response = pool->RoundTrip(post(server.url()));
    ASSERT_TRUE(response.ok()) << described << response.message();
    EXPECT_EQ(response->body, c.body) << described;
  }
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(target, server.url());
}

TEST(ProxyTest, HttpsGoesThroughATunnelOfTheHttpsProxy) {
  std::mutex mutex;
  std::string seen;
  TestServer proxy([&](TestConnection& connection) {
    ReceivedRequest request;
    if (!connection.ReadRequest(&request)) return;
    {
      std::lock_guard<std::mutex> lock(mutex);
      seen = request.method + " " + request.target;
    }
    connection.Write(Answer(403, "", ""));
  });
  EnvironmentGuard guard;
  setenv("HTTPS_PROXY", ("http://127.0.0.1:" + std::to_string(proxy.port())).c_str(), 1);
  setenv("HTTP_PROXY", "http://127.0.0.1:1", 1);
  Result<Response> response = newPool()->RoundTrip(post("https://winrm.test:5986/wsman"));
  ASSERT_FALSE(response.ok());
  EXPECT_THAT(response.message(), HasSubstr("403"));
  std::lock_guard<std::mutex> lock(mutex);
  EXPECT_EQ(seen, "CONNECT winrm.test:5986");
}

int connectTo(int port) {
  int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  return socket;
}

TEST(DialTest, ReplacesTheDefaultDialer) {
  TestServer server(echoConnectionNumber);
  std::vector<std::string> dialed;
  TransportOptions options;
  options.dial = [&](std::string_view network, std::string_view address) -> Result<int> {
    dialed.push_back(std::string(network) + " " + std::string(address));
    if (address.starts_with("unreachable")) return Status::Error("no route to host");
    return connectTo(server.port());
  };
  std::unique_ptr<ConnectionPool> pool = newPool(options);
  // The name is the dialer's to resolve; nothing else looks it up.
  std::string url = "http://winrm.invalid:5985/wsman";
  for (int i = 0; i < 2; ++i) {
    Result<Response> response = pool->RoundTrip(post(url));
    ASSERT_TRUE(response.ok()) << response.message();
    EXPECT_EQ(response->body, "1");
  }
  EXPECT_THAT(dialed, ::testing::ElementsAre("tcp winrm.invalid:5985"));

  Result<Response> failed = pool->RoundTrip(post("http://unreachable:1/wsman"));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(),
            "Post \"http://unreachable:1/wsman\": dial tcp unreachable:1: no route to host");
  EXPECT_EQ(failed.kind(), ErrorKind::kOther);
  // The dialer's kind stays with its failure.
  options.dial = [](std::string_view, std::string_view) -> Result<int> {
    return Status::Error(ErrorKind::kTimedOut, "i/o timeout");
  };
  Result<Response> late = newPool(options)->RoundTrip(post(url));
  EXPECT_EQ(late.message(), "Post \"" + url + "\": dial tcp winrm.invalid:5985: i/o timeout");
  EXPECT_EQ(late.kind(), ErrorKind::kTimedOut);
}

TEST(DialTest, CarriesTlsOverTheDialedConnection) {
  TestCertificates certificates = MakeTestCertificates("winrm.invalid");
  TestServer server(echoConnectionNumber, &certificates);
  TransportOptions options;
  options.ca_certificates = certificates.authority_pem;
  options.dial = [&](std::string_view, std::string_view) -> Result<int> {
    return connectTo(server.port());
  };
  std::unique_ptr<ConnectionPool> pool = newPool(options);
  for (int i = 0; i < 2; ++i) {
    Result<Response> response = pool->RoundTrip(post("https://winrm.invalid:5986/wsman"));
    ASSERT_TRUE(response.ok()) << response.message();
    EXPECT_EQ(response->body, "1");
  }
}


namespace abandon {

// Holds every request until Release (or the end of the test), then answers
// it with 200 and "answered".
class HeldServer {
 public:
  HeldServer()
      : server_([this](TestConnection& connection) {
          ReceivedRequest request;
          if (!connection.ReadRequest(&request)) return;
          std::unique_lock<std::mutex> lock(mutex_);
          ++held_;
          changed_.notify_all();
          changed_.wait(lock, [this] { return released_; });
          lock.unlock();
          connection.Write(Answer(200, "application/soap+xml", "answered"));
        }) {}
  ~HeldServer() { Release(); }
  void WaitForRequests(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return held_ >= count; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  std::string url() const { return server_.url(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int held_ = 0;
  bool released_ = false;
  TestServer server_;
};

std::unique_ptr<ConnectionPool> patientPool() {
  TransportOptions options;
  options.connect_timeout = std::chrono::seconds(60);
  return newPool(options);
}

Request patient(const std::string& url, std::string_view body = "<e/>") {
  Request request = post(url, body);
  request.header_timeout = std::chrono::seconds(60);
  return request;
}

void expectAbandoned(const Result<Response>& result, const std::string& url) {
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.message(), "Post \"" + url + "\": exchange abandoned");
  EXPECT_EQ(result.kind(), ErrorKind::kAbandoned);
}

// Two exchanges held by the server and one waiting to connect are all ended
// by one call; the pool then serves a new exchange on a new connection.
TEST(AbandonTest, EndsEveryExchangeInFlightAndOnlyThose) {
  HeldServer held;
  FullListener full;
  std::unique_ptr<ConnectionPool> pool = patientPool();
  std::vector<Result<Response>> results(3, Status::Error("not run"));
  std::vector<std::thread> exchanges;
  exchanges.emplace_back([&] { results[0] = pool->RoundTrip(patient(held.url())); });
  exchanges.emplace_back([&] { results[1] = pool->RoundTrip(patient(held.url())); });
  exchanges.emplace_back([&] { results[2] = pool->RoundTrip(patient(full.url())); });
  held.WaitForRequests(2);
  full.AwaitConnectAttempts(1);
  pool->AbandonExchanges();
  for (std::thread& exchange : exchanges) exchange.join();

  expectAbandoned(results[0], held.url());
  expectAbandoned(results[1], held.url());
  expectAbandoned(results[2], full.url());

  TestServer answering(echoConnectionNumber);
  Result<Response> later = pool->RoundTrip(post(answering.url()));
  ASSERT_TRUE(later.ok()) << later.message();
  EXPECT_EQ(later->body, "1");
}

// Only an exchange whose request body went out is left to its answer: one
// still connecting is ended, and so is one whose request has no body or is
// marked never_acted_on (a handshake's leg), even once the server holds it.
TEST(AbandonTest, UnsentOnlyLeavesARequestWhoseBodyWentOut) {
  HeldServer held;
  FullListener full;
  std::unique_ptr<ConnectionPool> pool = patientPool();
  Result<Response> sent = Status::Error("not run");
  Result<Response> bodiless = Status::Error("not run");
  Result<Response> refused_leg = Status::Error("not run");
  Result<Response> connecting = Status::Error("not run");
  Result<Response> connecting_bodiless = Status::Error("not run");
  std::vector<std::thread> exchanges;
  exchanges.emplace_back([&] { sent = pool->RoundTrip(patient(held.url())); });
  exchanges.emplace_back([&] { bodiless = pool->RoundTrip(patient(held.url(), "")); });
  exchanges.emplace_back([&] {
    Request leg = patient(held.url());
    leg.never_acted_on = true;
    refused_leg = pool->RoundTrip(leg);
  });
  exchanges.emplace_back([&] { connecting = pool->RoundTrip(patient(full.url())); });
  exchanges.emplace_back(
      [&] { connecting_bodiless = pool->RoundTrip(patient(full.url(), "")); });
  held.WaitForRequests(3);
  full.AwaitConnectAttempts(2);
  pool->AbandonUnsentExchanges();
  held.Release();
  for (std::thread& exchange : exchanges) exchange.join();

  ASSERT_TRUE(sent.ok()) << sent.message();
  EXPECT_EQ(sent->body, "answered");
  expectAbandoned(bodiless, held.url());
  expectAbandoned(refused_leg, held.url());
  expectAbandoned(connecting, full.url());
  expectAbandoned(connecting_bodiless, full.url());
}

// A lease keeps its connection between exchanges; once abandoned there (by
// either call), the connection refuses the next exchange at once and is not
// pooled again.
TEST(AbandonTest, AnAbandonedConnectionRefusesLaterExchanges) {
  for (bool unsent : {false, true}) {
    SCOPED_TRACE(unsent ? "AbandonUnsentExchanges" : "AbandonExchanges");
    TestServer server(echoConnectionNumber);
    std::unique_ptr<ConnectionPool> pool = newPool();
    {
      ConnectionPool::Lease lease = pool->Acquire();
      ASSERT_TRUE(lease->Exchange(post(server.url())).ok());
      if (unsent) {
        pool->AbandonUnsentExchanges();
      } else {
        pool->AbandonExchanges();
      }
      expectAbandoned(lease->Exchange(post(server.url())), server.url());
    }
    Result<Response> fresh = pool->RoundTrip(post(server.url()));
    ASSERT_TRUE(fresh.ok()) << fresh.message();
    EXPECT_EQ(fresh->body, "2");
  }
}

}  // namespace abandon

}  // namespace
}  // namespace platform::http
