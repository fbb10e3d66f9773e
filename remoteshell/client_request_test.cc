#include "remoteshell/client_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/http/testing/test_server.h"
#include "remoteshell/client.h"
#include "remoteshell/http_timeout.h"
#include "remoteshell/request.h"
#include "remoteshell/soap/message.h"

namespace remoteshell {
namespace {

using platform::http::testing::Answer;
using platform::http::testing::MakeTestCertificates;
using platform::http::testing::ReceivedRequest;
using platform::http::testing::TestCertificates;
using platform::http::testing::TestConnection;
using platform::http::testing::TestServer;
using ::testing::HasSubstr;

constexpr const char* kCreate = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Create";

std::unique_ptr<soap::SoapMessage> newMessage(std::string action, std::string timeout = "PT60S") {
  std::unique_ptr<soap::SoapMessage> message = soap::NewMessage();
  message->Header().Action(std::move(action)).Timeout(std::move(timeout)).Build();
  message->CreateBodyElement("Shell", soap::DOM_NS_WIN_SHELL);
  return message;
}

Endpoint loopbackEndpoint(const TestServer& server, std::chrono::nanoseconds timeout) {
  return NewEndpoint("127.0.0.1", server.port(), false, false, "", timeout);
}

std::unique_ptr<Client> newTestClient(const Endpoint& endpoint, std::string user = "user",
                                      std::string password = "pass") {
  platform::Result<std::unique_ptr<Client>> client = NewClientWithParameters(
      endpoint, std::move(user), std::move(password), NewParameters("PT60S", "en-US", 153600));
  EXPECT_TRUE(client.ok()) << client.message();
  return std::move(*client);
}

// A server that answers every request with one scripted reply and keeps the
// last request it saw.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::function<void(TestConnection&)> reply)
      : reply_(std::move(reply)), server_([this](TestConnection& connection) {
          ReceivedRequest request;
          while (connection.ReadRequest(&request)) {
            {
              std::lock_guard<std::mutex> lock(mutex_);
              last_ = request;
            }
            reply_(connection);
          }
        }) {}

  const TestServer& server() const { return server_; }
  ReceivedRequest last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  std::function<void(TestConnection&)> reply_;
  std::mutex mutex_;
  ReceivedRequest last_;
  TestServer server_;
};

std::function<void(TestConnection&)> reply(std::string answer) {
  return [answer](TestConnection& connection) { connection.Write(answer); };
}

TEST(PostTest, JudgesTheAnswer) {
  using platform::ErrorKind;
  const std::string fault =
      "<s:Envelope><s:Body><s:Fault>w:TimedOut OperationTimeout</s:Fault></s:Body></s:Envelope>";
  struct Case {
    const char* name;
    std::function<void(TestConnection&)> reply;
    std::string text;   // expected response text when `error` is empty
    std::string error;  // "URL" stands for the service URL
    ErrorKind kind = ErrorKind::kNone;
    int code = 0;
    std::string detail = "";
  } cases[] = {
      {"soap with charset", reply(Answer(200, "application/soap+xml; charset=utf-8", "<ok/>")),
       "<ok/>", ""},
      {"empty body", reply(Answer(200, "application/soap+xml", "")), "", ""},
      {"text/xml", reply(Answer(200, "text/xml", "<ok/>")), "",
       "http response error: 200 - invalid content type", ErrorKind::kOther},
      {"fault", reply(Answer(500, "application/soap+xml;charset=UTF-8", fault)), "",
       "http error 500: " + fault, ErrorKind::kHttpStatus, 500},
      {"401 without content type", reply(Answer(401, "", "")), "",
       "http response error: 401 - invalid content type", ErrorKind::kHttpStatus, 401},
      {"case of the media type", reply(Answer(200, "Application/SOAP+xml", "<ok/>")), "",
       "http response error: 200 - invalid content type", ErrorKind::kOther},
      {"closed before answering", [](TestConnection& c) { c.Close(); }, "",
       "unknown error Post \"URL\": EOF", ErrorKind::kConnectionLost},
      {"closed inside the body",
       reply("HTTP/1.1 200 OK\r\nContent-Type: application/soap+xml\r\n"
             "Content-Length: 100\r\n\r\n<half"),
       "", "http response error: 200 - error while reading request body unexpected EOF",
       ErrorKind::kOther},
      {"bytes kept whole", reply(Answer(400, "application/soap+xml", std::string("a\0b%s\xff", 6))),
       "", "http error 400: " + std::string("a\0b%s\xff", 6), ErrorKind::kHttpStatus, 400},
  };
  for (const Case& c : cases) {
    auto reply = c.reply;
    bool closes = std::string(c.name).starts_with("closed");
    ScriptedServer scripted([reply, closes](TestConnection& connection) {
      reply(connection);
      if (closes) connection.Close();
    });
    std::unique_ptr<Client> client = newTestClient(loopbackEndpoint(scripted.server(), {}));
    platform::Result<std::string> text = client->sendRequest(*newMessage(kCreate));
    if (c.error.empty()) {
      ASSERT_TRUE(text.ok()) << c.name << ": " << text.message();
      EXPECT_EQ(*text, c.text) << c.name;
    } else {
      std::string error = c.error;
      if (size_t at = error.find("URL"); at != std::string::npos) {
        error.replace(at, 3, client->url());
      }
      EXPECT_EQ(text.message(), error) << c.name;
      EXPECT_EQ(text.kind(), c.kind) << c.name;
      EXPECT_EQ(text.status().code(), c.code) << c.name;
      EXPECT_EQ(text.status().detail(), c.detail) << c.name;
    }
  }
}

TEST(PostTest, FailuresCarryTheStatusAndTheFaultCodes) {
  const std::string denied =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><s:Fault>"
      "<s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>w:AccessDenied</s:Value>"
      "</s:Subcode></s:Code><s:Detail><f:WSManFault "
      "xmlns:f=\"http://schemas.microsoft.com/wbem/wsman/1/wsmanfault\" Code=\"5\"/>"
      "</s:Detail></s:Fault></s:Body></s:Envelope>";
  const std::string timed_out =
      "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Body><s:Fault>"
      "<s:Code><s:Value>s:Receiver</s:Value><s:Subcode><s:Value>w:TimedOut</s:Value>"
      "</s:Subcode></s:Code><s:Detail><f:WSManFault "
      "xmlns:f=\"http://schemas.microsoft.com/wbem/wsman/1/wsmanfault\" Code=\"2150858793\"/>"
      "</s:Detail></s:Fault></s:Body></s:Envelope>";
  struct Case {
    const char* name;
    std::string answer;
    platform::ErrorKind kind;
    int code;
    std::string detail;
  } cases[] = {
      {"401 without content type", Answer(401, "", ""), platform::ErrorKind::kHttpStatus, 401, ""},
      {"access denied fault", Answer(500, "application/soap+xml", denied),
       platform::ErrorKind::kSoapFault, 500, "Sender AccessDenied 5"},
      {"time-out fault", Answer(500, "application/soap+xml", timed_out),
       platform::ErrorKind::kSoapFault, 500, "Receiver TimedOut 2150858793"},
      {"SOAP that is no fault", Answer(400, "application/soap+xml", "<oops/>"),
       platform::ErrorKind::kHttpStatus, 400, ""},
      {"200 that is not SOAP", Answer(200, "text/xml", "<ok/>"), platform::ErrorKind::kOther, 0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer scripted(reply(c.answer));
    std::unique_ptr<Client> client = newTestClient(loopbackEndpoint(scripted.server(), {}));
    platform::Result<std::string> text = client->sendRequest(*newMessage(kCreate));
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.kind(), c.kind);
    EXPECT_EQ(text.status().code(), c.code);
    EXPECT_EQ(text.status().detail(), c.detail);
  }
}

TEST(PostTest, SendsTheMessageWithSoapTypeAndBasicCredentials) {
  struct Case {
    std::string user, password, authorization;
  } cases[] = {
      {"user", "pass", "Basic dXNlcjpwYXNz"},
      {"", "", "Basic Og=="},
      {"DOMAIN\\user", "p:w", "Basic RE9NQUlOXHVzZXI6cDp3"},
  };
  ScriptedServer scripted(reply(Answer(200, "application/soap+xml", "<ok/>")));
  for (const Case& c : cases) {
    std::unique_ptr<Client> client =
        newTestClient(loopbackEndpoint(scripted.server(), {}), c.user, c.password);
    std::unique_ptr<soap::SoapMessage> message = newMessage(kCreate);
    ASSERT_TRUE(client->sendRequest(*message).ok());
    ReceivedRequest request = scripted.last();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.target, "/wsman");
    EXPECT_EQ(request.Header("Authorization"), c.authorization);
    EXPECT_EQ(request.Header("Content-Type"), "application/soap+xml;charset=UTF-8");
    EXPECT_EQ(request.body, message->String());
    EXPECT_EQ(request.Header("Content-Length"), std::to_string(message->String().size()));
    EXPECT_FALSE(request.HasHeader("Expect"));
  }
}

TEST(PostTest, UnparsableUrlIsNotSent) {
  Endpoint endpoint = NewEndpoint("bad host", 5985, false, false, "", {});
  std::unique_ptr<Client> client = newTestClient(endpoint);
  platform::Result<std::string> text = client->sendRequest(*newMessage(kCreate));
  EXPECT_THAT(text.message(),
              HasSubstr("impossible to create http request parse \"http://bad host:5985/wsman\": "));
}

// The service holds a Receive for its operation timeout; the endpoint's
// timeout counts from then on. Other requests get the endpoint's timeout.
TEST(PostTest, ReceiveWaitsForTheOperationTimeoutBeforeTheHeaderTimeout) {
  ScriptedServer scripted([](TestConnection& connection) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    connection.Write(Answer(200, "application/soap+xml", "<late/>"));
  });
  std::unique_ptr<Client> client =
      newTestClient(loopbackEndpoint(scripted.server(), std::chrono::seconds(1)));

  Parameters params = DefaultParameters();
  params.Timeout = "PT3S";
  platform::Result<std::string> received =
      client->sendRequest(*NewGetOutputRequest(client->url(), "S", "C", "stdout", &params));
  ASSERT_TRUE(received.ok()) << received.message();
  EXPECT_EQ(*received, "<late/>");

  platform::Result<std::string> created = client->sendRequest(*newMessage(kCreate, "PT3S"));
  EXPECT_EQ(created.message(),
            "unknown error Post \"" + client->url() + "\": timeout awaiting response headers");
}

TEST(TransportTest, TrustsTheEndpointAuthorities) {
  static const TestCertificates certificates =
      MakeTestCertificates("winrm.test", false, /*loopback_address=*/false);
  TestServer server(
      [](TestConnection& connection) {
        ReceivedRequest request;
        while (connection.ReadRequest(&request)) {
          connection.Write(Answer(200, "application/soap+xml", "<tls/>"));
        }
      },
      &certificates);
  struct Case {
    const char* name;
    bool insecure;
    std::string cacert;
    std::string server_name;
    bool ok;
  } cases[] = {
      {"system trust", false, "", "winrm.test", false},
      {"insecure", true, "", "", true},
      {"endpoint authority and server name", false, certificates.authority_pem, "winrm.test",
       true},
      {"endpoint authority, address not named", false, certificates.authority_pem, "", false},
  };
  for (const Case& c : cases) {
    Endpoint endpoint =
        NewEndpoint("127.0.0.1", server.port(), true, c.insecure, c.cacert, std::chrono::seconds(5));
    endpoint.TLSServerName = c.server_name;
    std::unique_ptr<Client> client = newTestClient(endpoint);
    platform::Result<std::string> text = client->sendRequest(*newMessage(kCreate));
    if (c.ok) {
      EXPECT_TRUE(text.ok()) << c.name << ": " << text.message();
    } else {
      EXPECT_THAT(text.message(), HasSubstr("unknown error Post \"" + client->url() + "\": "))
          << c.name;
    }
  }
}

TEST(TransportTest, RejectsAnAuthorityTextWithoutCertificates) {
  clientRequest transporter;
  Endpoint endpoint = NewEndpoint("h", 5986, true, false, "-----BEGIN PRIVATE KEY-----\n", {});
  EXPECT_EQ(transporter.Transport(endpoint, SignIn()).message(), "Unable to read certificates");
}

}  // namespace
}  // namespace remoteshell
