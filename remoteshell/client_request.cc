#include "remoteshell/client_request.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/base64/base64.h"
#include "remoteshell/cacerts.h"
#include "remoteshell/client.h"
#include "remoteshell/http_timeout.h"
#include "remoteshell/soap/message.h"

namespace remoteshell {

using platform::Result;
using platform::Status;

namespace {

// Only a SOAP answer's body is read.
bool IsSoapAnswer(const platform::http::Response& response) {
  const std::string* type = response.header("Content-Type");
  return type != nullptr && type->find(soapXML) != std::string::npos;
}

}  // namespace

clientRequest::clientRequest(DialFunc dial) : dial_(std::move(dial)) {}

clientRequest::~clientRequest() = default;

Status clientRequest::Transport(const Endpoint& endpoint) {
  platform::http::TransportOptions options;
  options.insecure = endpoint.Insecure;
  options.serverName = endpoint.TLSServerName;
  options.dial = dial_;
  if (!endpoint.CACert.empty()) {
    Result<CertPool> pool = readCACerts(endpoint.CACert);
    if (!pool.ok()) return pool.status();
    options.caCertificates = std::move(pool->pem);
  }
  Result<std::unique_ptr<platform::http::ConnectionPool>> connections =
      platform::http::ConnectionPool::New(std::move(options));
  if (!connections.ok()) return connections.status();
  connections_ = std::move(*connections);
  header_timeout_ = endpoint.Timeout;
  platform::http::ConnectionPool* pool = connections_.get();
  transport_ = [pool](const platform::http::Request& request) {
    return pool->RoundTrip(request);
  };
  return platform::OkStatus();
}

void clientRequest::Abandon() {
  if (connections_ != nullptr) connections_->AbandonExchanges();
}

void clientRequest::AbandonUnsent() {
  if (connections_ != nullptr) connections_->AbandonUnsentExchanges();
}

Result<std::string> clientRequest::Post(const Client& client, const soap::SoapMessage& message) {
  std::string text = message.String();
  if (Status valid = validate(client.url()); !valid.ok()) {
    return Status::Error("impossible to create http request " + valid.message());
  }
  if (!transport_) return Status::Error("unknown error transport not prepared");

  platform::http::Request request;
  request.method = "POST";
  request.url = client.url();
  request.headers = {
      {"Content-Type", std::string(soapXML) + ";charset=UTF-8"},
      {"Authorization",
       "Basic " + platform::base64::Encode(client.username() + ":" + client.password())},
  };
  request.body = text;
  request.headerTimeout = headerTimeoutFor(message.holdTime(), header_timeout_);

  // The body has the endpoint's timeout to arrive once its head has, and
  // only a SOAP body is read at all.
  request.bodyTimeout = header_timeout_;
  request.maxBodySize = maxAnswerSize(client.parameters().EnvelopeSize);
  request.wantBody = IsSoapAnswer;
  if (message.timeLimit().count() > 0) request.totalTimeout = message.timeLimit();

  Result<platform::http::Response> response = transport_(request);
  if (!response.ok()) {
    if (response.message() == "out of memory") return response.status();
    return Status::Error("unknown error " + response.message());
  }
  int status = response->status;
  Result<std::string> answer = body(std::move(*response));
  if (!answer.ok()) {
    return Status::Error("http response error: " + std::to_string(status) + " - " +
                         answer.message());
  }
  if (status != 200) {
    return Status::Error("http error " + std::to_string(status) + ": " + *answer);
  }
  return answer;
}

Status clientRequest::validate(const std::string& url) {
  // A run posts to one URL over and over; it is parsed once.
  {
    std::lock_guard<std::mutex> lock(validated_mutex_);
    if (!validated_url_.empty() && url == validated_url_) return platform::OkStatus();
  }
  Status valid = platform::http::ValidateURL(url);
  if (valid.ok()) {
    std::lock_guard<std::mutex> lock(validated_mutex_);
    validated_url_ = url;
  }
  return valid;
}

Result<std::string> body(platform::http::Response response) {
  if (!IsSoapAnswer(response)) return Status::Error("invalid content type");
  if (!response.bodyError.ok()) {
    return Status::Error("error while reading request body " + response.bodyError.message());
  }
  return std::move(response.body);
}

size_t maxAnswerSize(int64_t envelopeSize) {
  constexpr size_t kFloor = size_t{8} << 20;
  if (envelopeSize <= 0 || static_cast<uint64_t>(envelopeSize) > SIZE_MAX / 16) return kFloor;
  return std::max(kFloor, static_cast<size_t>(envelopeSize) * 16);
}

std::unique_ptr<Transporter> NewClientRequest(DialFunc dial) {
  return std::make_unique<clientRequest>(std::move(dial));
}

}  // namespace remoteshell
