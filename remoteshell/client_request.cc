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

// How the requests are signed in, for the trace.
std::string signInText(const SignIn& sign_in, bool sealed) {
  switch (sign_in.way) {
    case SignIn::Way::kBasic:
      return "Basic, as " + sign_in.username + ", in every request";
    case SignIn::Way::kCertificate:
      return "client certificate (the mutual profile in every request)";
    case SignIn::Way::kNtlm:
      return "NTLM, as " + sign_in.username + ", once per connection" +
             (sealed ? ", messages sealed" : "");
    case SignIn::Way::kKerberos:
      return std::string("Kerberos, once per connection") + (sealed ? ", messages sealed" : "");
  }
  return "";
}

// The last part of an action URI ("Receive").
std::string_view actionName(std::string_view action) {
  return action.substr(action.rfind('/') + 1);
}

// The request line of the trace: nothing of the body but its size and the
// command id it names.
std::string requestText(const soap::SoapMessage& message, const std::string& url,
                        const std::string& text, bool sealed) {
  std::string line = "request POST " + url;
  if (const soap::SoapHeader* header = message.header(); header != nullptr) {
    line += " " + std::string(actionName(header->action()));
    if (!header->shellId().empty()) line += " shell " + header->shellId();
  }
  constexpr std::string_view kCommandId = "CommandId=\"";
  if (size_t at = text.find(kCommandId); at != std::string::npos) {
    at += kCommandId.size();
    line += " command " + text.substr(at, text.find('"', at) - at);
  }
  return line + ", " + std::to_string(text.size()) + " bytes" + (sealed ? ", sealed" : "");
}

std::string basicAuthorization(const SignIn& sign_in) {
  return "Basic " + platform::base64::Encode(sign_in.username + ":" + sign_in.password);
}

}  // namespace

clientRequest::clientRequest(DialFunc dial, int64_t envelope_size, platform::Trace* trace)
    : dial_(std::move(dial)), max_answer_size_(MaxAnswerSize(envelope_size)), trace_(trace) {}

clientRequest::~clientRequest() = default;

Status clientRequest::Transport(const Endpoint& endpoint, const SignIn& sign_in) {
  platform::http::TransportOptions options;
  options.insecure = endpoint.Insecure;
  options.server_name = endpoint.TLSServerName;
  options.dial = dial_;
  options.trace = trace_;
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
  const bool per_connection =
      sign_in.way == SignIn::Way::kNtlm || sign_in.way == SignIn::Way::kKerberos;
  sealed_ = per_connection && sign_in.seal_http && !session::IsHttps(url_);
  if (trace_ != nullptr) trace_->Write("sign-in: " + signInText(sign_in, sealed_));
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

void clientRequest::traceAnswer(const Result<platform::http::Response>& response,
                                platform::Trace::Clock::time_point sent_at,
                                const soap::SoapMessage& message) const {
  const std::string took = platform::Trace::Since(sent_at);
  const soap::SoapHeader* header = message.header();
  const std::string to =
      header != nullptr ? " to " + std::string(actionName(header->action())) : std::string();
  if (!response.ok()) {
    trace_->Write("no answer" + to + " after " + took + ": " + response.message());
    return;
  }
  const std::string* type = response->FindHeader("Content-Type");
  // The next event follows at once: the answer goes out with it.
  trace_->Write("answer" + to + ": " + std::to_string(response->status) + " " +
                    (type != nullptr ? *type : std::string("(no content type)")) + ", " +
                    std::to_string(response->body.size()) + " bytes, in " + took,
                platform::Trace::Flush::kWithNext);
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

  const auto sent_at = platform::Trace::Clock::now();
  if (trace_ != nullptr) trace_->Write(requestText(message, url_, text, sealed_));
  Result<platform::http::Response> response = transport_(request);
  if (trace_ != nullptr) traceAnswer(response, sent_at, message);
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
  if (status != 200) {
    Status failed = failedAnswer(status, *answer, std::move(facts));
    if (trace_ != nullptr && failed.kind() == ErrorKind::kSoapFault) {
      trace_->Write("fault " + failed.payload<AnswerFacts>()->fault,
                    platform::Trace::Flush::kWithNext);
    }
    return failed;
  }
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
  return std::make_unique<clientRequest>(params.Dial, params.EnvelopeSize, params.trace.get());
}

}  // namespace remoteshell
