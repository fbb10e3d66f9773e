// clientRequest: the default transporter. Posts a SOAP message over HTTP or
// HTTPS with Basic credentials and decides whether the answer counts as a
// success; ClientNTLM derives from it and wraps its transport.
//
// Transport builds the connection pool once from the endpoint (TLS trust,
// server name, dialer) and sets `transport`, the exchange function that Post
// sends through. A derived transporter replaces that function with
// setTransport after calling clientRequest::Transport, and may run several
// exchanges on one kept-alive connection through connections().
//
// Post waits for the response head as long as the endpoint's Timeout, and
// the message's hold time (a Receive's operation timeout) more
// (http_timeout.h); then as long again for the body. A message with a time
// limit of its own (the Delete of a shell) takes at most that in all. An answer is read up to
// maxAnswerSize of the envelope size, and its body only when it is SOAP.
// Running out of memory fails with exactly "out of memory".
//
// Error texts of Post: "impossible to create http request %s",
// "unknown error %s" (no response; a connection closed before an answer
// gives a text containing "EOF"), "http response error: %d - %s" (body
// failed: "invalid content type" or "error while reading request body %s"),
// "http error %d: %s" (status not 200; the whole response text follows).
//
// Thread safety: Transport is called once before any Post; Post may then be
// called from several threads at once.
#ifndef REMOTESHELL_CLIENT_REQUEST_H_
#define REMOTESHELL_CLIENT_REQUEST_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/status/status.h"
#include "remoteshell/endpoint.h"
#include "remoteshell/parameters.h"
#include "remoteshell/transporter.h"

namespace remoteshell {

// The media type of SOAP 1.2 messages.
inline constexpr std::string_view soapXML = "application/soap+xml";

// Sends one HTTP request and returns one response.
using RoundTripFunc = std::function<platform::Result<platform::http::Response>(
    const platform::http::Request& request)>;

class clientRequest : public Transporter {
 public:
  explicit clientRequest(DialFunc dial = nullptr);
  clientRequest(const clientRequest&) = delete;
  clientRequest& operator=(const clientRequest&) = delete;
  ~clientRequest() override;

  platform::Result<std::string> Post(const Client& client,
                                     const soap::SoapMessage& message) override;
  platform::Status Transport(const Endpoint& endpoint) override;
  void Abandon() override;
  void AbandonUnsent() override;

 protected:
  // The pool made by Transport; null before. Its connections keep their
  // network connection between exchanges.
  platform::http::ConnectionPool* connections() const { return connections_.get(); }
  // The exchange Post sends through; set by Transport to the pool's
  // RoundTrip.
  const RoundTripFunc& transport() const { return transport_; }
  void setTransport(RoundTripFunc transport) { transport_ = std::move(transport); }

 private:
  RoundTripFunc transport_;
  DialFunc dial_;
  std::unique_ptr<platform::http::ConnectionPool> connections_;
  std::chrono::nanoseconds header_timeout_{0};  // the endpoint's Timeout

  // ValidateURL's verdict, kept for the last URL found valid.
  platform::Status validate(const std::string& url);
  std::mutex validated_mutex_;
  std::string validated_url_;
};

// The largest answer body read: 16 times the envelope size the service was
// asked to keep within, and at least 8 MiB.
size_t maxAnswerSize(int64_t envelopeSize);

// The text of a SOAP response body, or "invalid content type", or
// "error while reading request body %s".
platform::Result<std::string> body(platform::http::Response response);

// The default transporter, with `dial` (may be empty) as its dialer.
std::unique_ptr<Transporter> NewClientRequest(DialFunc dial);

}  // namespace remoteshell

#endif  // REMOTESHELL_CLIENT_REQUEST_H_
