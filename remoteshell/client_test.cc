#include "remoteshell/client.h"

#include <gtest/gtest.h>

#include "remoteshell/client_request.h"
#include "remoteshell/soap/message.h"

namespace remoteshell {
namespace {

// Records what the client does with its transporter.
struct TransporterLog {
  int transport_calls = 0;
  std::string endpoint_url;
  SignIn sign_in;
  const soap::SoapMessage* posted = nullptr;
};

class RecordingTransporter : public Transporter {
 public:
  RecordingTransporter(TransporterLog* log, platform::Status transport_result,
                       platform::Result<std::string> post_result)
      : log_(log), transport_result_(std::move(transport_result)), post_result_(post_result) {}

  platform::Result<std::string> Post(const soap::SoapMessage& message) override {
    log_->posted = &message;
    return post_result_;
  }
  platform::Status Transport(const Endpoint& endpoint, const SignIn& sign_in) override {
    ++log_->transport_calls;
    log_->endpoint_url = endpoint.url();
    log_->sign_in = sign_in;
    return transport_result_;
  }

 private:
  TransporterLog* log_;
  platform::Status transport_result_;
  platform::Result<std::string> post_result_;
};

Endpoint testEndpoint() {
  return NewEndpoint("winhost", 5986, true, false, "", std::chrono::seconds(60));
}

TEST(NewClientWithParametersTest, DecoratorReplacesTheDefaultTransporterAndItsDial) {
  TransporterLog log;
  int decorator_calls = 0;
  int dial_calls = 0;
  Parameters params = NewParameters("PT30S", "de-DE", 1000);
  params.Dial = [&](std::string_view, std::string_view) -> platform::Result<int> {
    ++dial_calls;
    return platform::Status::Error("dialled");
  };
  params.TransportDecorator = [&]() -> std::unique_ptr<Transporter> {
    ++decorator_calls;
    return std::make_unique<RecordingTransporter>(&log, platform::OkStatus(), std::string("ok"));
  };

  platform::Result<std::unique_ptr<Client>> client =
      NewClientWithParameters(testEndpoint(), "user", "pass", params);
  ASSERT_TRUE(client.ok()) << client.message();
  EXPECT_NE(dynamic_cast<RecordingTransporter*>(&(*client)->http()), nullptr);
  EXPECT_EQ(decorator_calls, 1);
  EXPECT_EQ(log.transport_calls, 1);
  EXPECT_EQ(log.endpoint_url, "https://winhost:5986/wsman");
  EXPECT_EQ(dial_calls, 0);
  EXPECT_EQ((*client)->url(), "https://winhost:5986/wsman");
  EXPECT_EQ(log.sign_in.way, SignIn::Way::kBasic);
  EXPECT_EQ(log.sign_in.username, "user");
  EXPECT_EQ(log.sign_in.password, "pass");
}

TEST(NewClientWithParametersTest, TheTransporterIsPreparedWithTheWayOfSigningIn) {
  TransporterLog log;
  Parameters params = NewParameters("PT60S", "en-US", 153600);
  params.TransportDecorator = [&]() -> std::unique_ptr<Transporter> {
    return std::make_unique<RecordingTransporter>(&log, platform::OkStatus(), std::string());
  };
  SignIn sign_in;
  sign_in.way = SignIn::Way::kNtlm;
  sign_in.username = "CORP\\user";
  sign_in.password = "pass";
  sign_in.seal_http = false;
  platform::Result<std::unique_ptr<Client>> client =
      NewClientWithParameters(testEndpoint(), sign_in, params);
  ASSERT_TRUE(client.ok()) << client.message();
  EXPECT_EQ(log.transport_calls, 1);
  EXPECT_EQ(log.sign_in.way, SignIn::Way::kNtlm);
  EXPECT_EQ(log.sign_in.username, "CORP\\user");
  EXPECT_FALSE(log.sign_in.seal_http);
  EXPECT_EQ((*client)->sign_in().way, SignIn::Way::kNtlm);
}

// Under NTLM too, the default transporter opens its connections with the
// parameters' dial function.
TEST(NewClientWithParametersTest, TheDefaultTransporterDialsWithTheParameters) {
  for (SignIn::Way way : {SignIn::Way::kBasic, SignIn::Way::kNtlm}) {
    int dial_calls = 0;
    Parameters params = NewParameters("PT60S", "en-US", 153600);
    params.Dial = [&](std::string_view, std::string_view) -> platform::Result<int> {
      ++dial_calls;
      return platform::Status::Error("dialled");
    };
    SignIn sign_in;
    sign_in.way = way;
    platform::Result<std::unique_ptr<Client>> client =
        NewClientWithParameters(testEndpoint(), sign_in, params);
    ASSERT_TRUE(client.ok()) << client.message();
    soap::SoapMessage message;
    platform::Result<std::string> answer = (*client)->sendRequest(message);
    EXPECT_EQ(dial_calls, 1);
    EXPECT_NE(answer.message().find("dialled"), std::string::npos) << answer.message();
  }
}

TEST(NewClientWithParametersTest, WithoutDecoratorUsesTheDefaultTransporter) {
  platform::Result<std::unique_ptr<Client>> client =
      NewClientWithParameters(testEndpoint(), "", "", NewParameters("PT60S", "en-US", 153600));
  ASSERT_TRUE(client.ok()) << client.message();
  EXPECT_NE(dynamic_cast<clientRequest*>(&(*client)->http()), nullptr);
}

TEST(NewClientWithParametersTest, KeepsACopyOfTheParameters) {
  Parameters& shared = DefaultParameters();
  const Parameters saved = shared;
  platform::Result<std::unique_ptr<Client>> client =
      NewClientWithParameters(testEndpoint(), "u", "p", shared);
  shared.Timeout = "PT1S";
  shared.Locale = "fr-FR";
  shared.EnvelopeSize = 5;
  shared.TransportDecorator = [] { return std::unique_ptr<Transporter>(); };
  const Parameters changed = shared;
  shared = saved;

  ASSERT_TRUE(client.ok()) << client.message();
  const Parameters& kept = (*client)->parameters();
  EXPECT_EQ(kept.Timeout, "PT60S");
  EXPECT_EQ(kept.Locale, "en-US");
  EXPECT_EQ(kept.EnvelopeSize, 153600);
  EXPECT_FALSE(kept.TransportDecorator);
  EXPECT_TRUE(changed.TransportDecorator);
}

TEST(NewClientWithParametersTest, TransportFailureIsWrapped) {
  TransporterLog log;
  Parameters params = NewParameters("PT60S", "en-US", 153600);
  params.TransportDecorator = [&]() -> std::unique_ptr<Transporter> {
    return std::make_unique<RecordingTransporter>(
        &log, platform::Status::Error("no good"), std::string());
  };
  platform::Result<std::unique_ptr<Client>> client =
      NewClientWithParameters(testEndpoint(), "u", "p", params);
  ASSERT_FALSE(client.ok());
  EXPECT_EQ(client.message(), "Can't parse this key and certs: no good");
}

TEST(NewClientWithParametersTest, TrustedAuthoritiesWithoutACertificateFail) {
  const char* texts[] = {
      "-----BEGIN PRIVATE KEY-----\nMC4CAQAwBQYDK2VwBCIEIBvzZVQ5x1k9Jm5oGfS8pV8R0Zr6N3wAqkT2GNjJdE4h\n"
      "-----END PRIVATE KEY-----\n",
      "not PEM at all",
  };
  for (const char* text : texts) {
    Endpoint endpoint = testEndpoint();
    endpoint.CACert = text;
    platform::Result<std::unique_ptr<Client>> client =
        NewClientWithParameters(endpoint, "u", "p", NewParameters("PT60S", "en-US", 153600));
    ASSERT_FALSE(client.ok()) << text;
    EXPECT_EQ(client.message(), "Can't parse this key and certs: Unable to read certificates");
  }
}

TEST(ClientTest, SendRequestPassesThroughTheTransporterUnchanged) {
  struct Case {
    platform::Result<std::string> posted;
  };
  const Case cases[] = {{std::string("<answer/>")}, {platform::Status::Error("http error 500: x")}};
  for (const Case& c : cases) {
    TransporterLog log;
    Parameters params = NewParameters("PT60S", "en-US", 153600);
    params.TransportDecorator = [&]() -> std::unique_ptr<Transporter> {
      return std::make_unique<RecordingTransporter>(&log, platform::OkStatus(), c.posted);
    };
    platform::Result<std::unique_ptr<Client>> client =
        NewClientWithParameters(testEndpoint(), "u", "p", params);
    ASSERT_TRUE(client.ok()) << client.message();
    soap::SoapMessage message;
    platform::Result<std::string> got = (*client)->sendRequest(message);
    EXPECT_EQ(log.posted, &message);
    EXPECT_EQ(got.ok(), c.posted.ok());
    EXPECT_EQ(got.message(), c.posted.message());
    if (got.ok()) {
      EXPECT_EQ(*got, *c.posted);
    }
  }
}

}  // namespace
}  // namespace remoteshell
