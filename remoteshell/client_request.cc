#include "remoteshell/client_request.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base64/base64.h"
#include "platform/unicode/unicode.h"
#include "remoteshell/cacerts.h"
#include "remoteshell/http_timeout.h"
#include "remoteshell/kerberos/negotiator.h"
#include "remoteshell/ntlm/negotiator.h"
#include "remoteshell/response.h"
#include "remoteshell/soap/message.h"

namespace remoteshell {

using platform::ErrorKind;
using platform::Result;
using platform::Status;

namespace {

// Only a SOAP answer's body is read.
bool isSoapAnswer(const platform::http::Response& response) {
  const std::string* type = response.FindHeader("Content-Type");
  return type != nullptr && type->find(soapXML) != std::string::npos;
}

// The facts of an answer other than 200, from its head.
std::shared_ptr<AnswerFacts> answerFacts(const platform::http::Response& response) {
  auto facts = std::make_shared<AnswerFacts>();
  facts->status = response.status;
  for (const platform::http::Header& header : response.headers) {
    if (platform::unicode::EqualFoldAscii(header.name, "WWW-Authenticate")) {
      facts->authenticate.push_back(header.value);
    } else if (facts->content_type.empty() &&
               platform::unicode::EqualFoldAscii(header.name, "Content-Type")) {
      facts->content_type = header.value;
    }
  }
  return facts;
}

// "http error %d: %s", a SOAP fault with its codes when the answer is one.
Status failedAnswer(int status, const std::string& answer,
                    std::shared_ptr<AnswerFacts> facts) {
  std::string text = "http error " + std::to_string(status) + ": " + answer;
  std::string codes = FaultCodes(answer);
  if (codes.empty()) {
    return Status::Error(ErrorKind::kHttpStatus, std::move(text))
        .WithCode(status)
        .WithPayload(std::move(facts));
  }
  facts->fault = FaultSummary(answer);
  return Status::Error(ErrorKind::kSoapFault, std::move(text))
      .WithCode(status)
      .WithDetail(std::move(codes))
      .WithPayload(std::move(facts));
}

std::string basicAuthorization(const SignIn& sign_in) {
  return "Basic " + platform::base64::Encode(sign_in.username + ":" + sign_in.password);
}

}  // namespace

clientRequest::clientRequest(DialFunc dial, int64_t envelope_size)
    : dial_(std::move(dial)), max_answer_size_(MaxAnswerSize(envelope_size)) {}

clientRequest::~clientRequest() = default;

Status clientRequest::Transport(const Endpoint& endpoint, const SignIn& sign_in) {
  platform::http::TransportOptions options;
  options.insecure = endpoint.Insecure;
  options.server_name = endpoint.TLSServerName;
  options.dial = dial_;
  if (sign_in.way == SignIn::Way::kCertificate) {
    options.client_certificate = sign_in.client_certificate;
    options.client_key = sign_in.client_key;
  }
  if (!endpoint.CACert.empty()) {
    Result<CertPool> pool = readCACerts(endpoint.CACert);
    if (!pool.ok()) return pool.status();
    options.ca_certificates = std::move(pool->pem);
  }
  Result<std::unique_ptr<platform::http::ConnectionPool>> connections =
      platform::http::ConnectionPool::New(std::move(options));
  if (!connections.ok()) return connections.status();
  connections_ = std::move(*connections);
  header_timeout_ = endpoint.Timeout;
  url_ = endpoint.url();
  url_error_ = platform::http::ValidateURL(url_);

  platform::http::ConnectionPool* pool = connections_.get();
  switch (sign_in.way) {
    case SignIn::Way::kBasic:
    case SignIn::Way::kCertificate:
      authorization_ = sign_in.way == SignIn::Way::kBasic ? basicAuthorization(sign_in)
                                                          : std::string(kMutualProfile);
      transport_ = [pool](const platform::http::Request& request) {
        return pool->RoundTrip(request);
      };
      break;
    case SignIn::Way::kNtlm:
      negotiator_ = std::make_unique<session::SessionNegotiator>(
          pool,
          ntlm::NewNtlmSignIn(ntlm::SplitUserName(sign_in.username, sign_in.password),
                              basicAuthorization(sign_in)),
          sign_in.seal_http);
      transport_ = [negotiator = negotiator_.get()](const platform::http::Request& request) {
        return negotiator->RoundTrip(request);
      };
      break;
    case SignIn::Way::kKerberos:
      if (sign_in.kerberos == nullptr) return Status::Error("Kerberos: no credentials");
      negotiator_ = std::make_unique<session::SessionNegotiator>(
          pool, kerberos::NewConnectionSignIn(sign_in.kerberos), sign_in.seal_http);
      transport_ = [negotiator = negotiator_.get()](const platform::http::Request& request) {
        return negotiator->RoundTrip(request);
      };
      break;
  }
  return platform::OkStatus();
}

void clientRequest::Abandon() {
  if (connections_ != nullptr) connections_->AbandonExchanges();
}

void clientRequest::AbandonUnsent() {
  if (connections_ != nullptr) connections_->AbandonUnsentExchanges();
}

Result<std::string> clientRequest::Post(const soap::SoapMessage& message) {
  if (!transport_) return Status::Error("unknown error transport not prepared");
  std::string text = message.String();
  if (!url_error_.ok()) {
    return Status::Error("impossible to create http request " + url_error_.message());
  }

  platform::http::Request request;
  request.method = "POST";
  request.url = url_;
  request.headers = {{"Content-Type", std::string(soapXML) + ";charset=UTF-8"}};
  if (!authorization_.empty()) request.headers.push_back({"Authorization", authorization_});
  request.body = text;
  request.header_timeout = HeaderTimeoutFor(message.hold_time(), header_timeout_);

  // The body has the endpoint's timeout to arrive once its head has, and
  // only a SOAP body is read at all.
  request.body_timeout = header_timeout_;
  request.max_body_size = max_answer_size_;
  request.want_body = isSoapAnswer;
  if (message.time_limit().count() > 0) request.total_timeout = message.time_limit();

  Result<platform::http::Response> response = transport_(request);
  if (!response.ok()) {
    // The exchange's kind (timed out, connection lost, abandoned) goes on.
    if (response.kind() == ErrorKind::kOutOfMemory) return response.status();
    return response.status().WithMessage("unknown error " + response.message());
  }
  int status = response->status;
  std::shared_ptr<AnswerFacts> facts;
  if (status != 200) facts = answerFacts(*response);
  Result<std::string> answer = body(std::move(*response));
  if (!answer.ok()) {
    std::string text =
        "http response error: " + std::to_string(status) + " - " + answer.message();
    if (status == 200) return Status::Error(std::move(text));
    return Status::Error(ErrorKind::kHttpStatus, std::move(text))
        .WithCode(status)
        .WithPayload(std::move(facts));
  }
  if (status != 200) return failedAnswer(status, *answer, std::move(facts));
  return answer;
}

Result<std::string> body(platform::http::Response response) {
  if (!isSoapAnswer(response)) return Status::Error("invalid content type");
  if (!response.body_error.ok()) {
    return Status::Error("error while reading request body " + response.body_error.message());
  }
  return std::move(response.body);
}

size_t MaxAnswerSize(int64_t envelope_size) {
  constexpr size_t kFloor = size_t{8} << 20;
  if (envelope_size <= 0 || static_cast<uint64_t>(envelope_size) > SIZE_MAX / 16) return kFloor;
  return std::max(kFloor, static_cast<size_t>(envelope_size) * 16);
}

std::unique_ptr<Transporter> NewClientRequest(const Parameters& params) {
  return std::make_unique<clientRequest>(params.Dial, params.EnvelopeSize);
}

}  // namespace remoteshell
