// clientRequest: the transporter. Posts a SOAP message over HTTP or HTTPS,
// signed in the way it was prepared with, and decides whether the answer
// counts as a success.
//
// Transport builds the connection pool once from the endpoint (TLS trust,
// server name, dialer), keeps the endpoint's URL, and sets up the way of
// signing in (sign_in.h): for Basic, the Authorization header every request
// carries, encoded there once; for a client certificate, the certificate in
// the pool's TLS options and the mutual profile as that header; for NTLM, the session negotiator
// (session/negotiator.h) with the NTLM handshake (ntlm/negotiator.h), which
// Post's exchanges then go through. That is the seam for further ways: one
// that holds per connection is another session::ConnectionSignIn, one that
// adds to every request sets `authorization_` or the pool's TLS options.
//
// Post waits for the response head as long as the endpoint's Timeout, and
// the message's hold time (a Receive's operation timeout) more
// (http_timeout.h); then as long again for the body. A message with a time
// limit of its own (the Delete of a shell) takes at most that in all. An
// answer is read up to MaxAnswerSize of the envelope size, and its body only
// when it is SOAP. Running out of memory fails with exactly "out of memory"
// (kOutOfMemory).
//
// Errors of Post: "impossible to create http request %s" (a URL that does
// not parse; it is checked once, by Transport, and reported by every Post);
// "unknown error %s" (no response; a connection closed before an answer
// gives a text containing "EOF"), of the exchange's kind (timed out,
// connection lost, abandoned); "http response error: %d - %s" (body failed:
// "invalid content type" or "error while reading request body %s"), of kind
// kHttpStatus with the status as code(); "http error %d: %s" (status not
// 200; the whole response text follows), of kind kSoapFault when the answer
// is a SOAP fault, with the status as code() and its codes (FaultCodes,
// response.h) as detail(), else kHttpStatus with the status.
//
// A status other than 200 fails with the kind kHttpStatus and the status as
// code(), or, when the answer is a fault envelope, kSoapFault with the status
// as code() and its FaultCodes (response.h) as detail(); either carries the
// answer's AnswerFacts.
//
// With a trace, Post traces each request (method, URL, SOAP action, shell
// and command ids, size, whether it goes sealed), its answer (status,
// content type, size, time taken) or its failure, and a fault's summary;
// never a header's or a body's content.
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
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/status/status.h"
#include "remoteshell/endpoint.h"
#include "remoteshell/parameters.h"
#include "remoteshell/session/negotiator.h"
#include "remoteshell/sign_in.h"
#include "remoteshell/transporter.h"

namespace remoteshell {

// The media type of SOAP 1.2 messages.
inline constexpr std::string_view soapXML = "application/soap+xml";

// What an answer other than 200 showed (the payload of Post's kHttpStatus
// and kSoapFault failures), for what a person is told about it.
struct AnswerFacts : platform::StatusPayload {
  int status = 0;
  std::string content_type;               // empty when the answer has none
  std::vector<std::string> authenticate;  // its WWW-Authenticate values, in order
  std::string fault;                      // FaultSummary (response.h) of a fault
};

// Sends one HTTP request and returns one response.
using RoundTripFunc = std::function<platform::Result<platform::http::Response>(
    const platform::http::Request& request)>;

class clientRequest : public Transporter {
 public:
  // `dial` (may be empty) opens the connections; answers are read up to
  // MaxAnswerSize(envelopeSize).
  // `trace` (may be null) must outlive the transporter.
  explicit clientRequest(DialFunc dial = nullptr, int64_t envelope_size = 0,
                         platform::Trace* trace = nullptr);
  clientRequest(const clientRequest&) = delete;
  clientRequest& operator=(const clientRequest&) = delete;
  ~clientRequest() override;

  platform::Result<std::string> Post(const soap::SoapMessage& message) override;
  platform::Status Transport(const Endpoint& endpoint, const SignIn& sign_in) override;
  void Abandon() override;
  void AbandonUnsent() override;

 private:
  RoundTripFunc transport_;
  DialFunc dial_;
  size_t max_answer_size_;
  void traceAnswer(const platform::Result<platform::http::Response>& response,
                   platform::Trace::Clock::time_point sent_at,
                   const soap::SoapMessage& message) const;

  std::unique_ptr<platform::http::ConnectionPool> connections_;
  // The exchange of a way that holds per connection; null for Basic.
  std::unique_ptr<session::SessionNegotiator> negotiator_;
  std::string url_;
  platform::Status url_error_;  // ValidateURL's verdict on url_
  std::string authorization_;   // sent with every request when not empty
  std::chrono::nanoseconds header_timeout_{0};  // the endpoint's Timeout
  platform::Trace* trace_;  // null: nothing traced
  bool sealed_ = false;     // messages go sealed in the connection's context
};

// The largest answer body read: 16 times the envelope size the service was
// asked to keep within, and at least 8 MiB.
size_t MaxAnswerSize(int64_t envelope_size);

// The text of a SOAP response body, or "invalid content type", or
// "error while reading request body %s".
platform::Result<std::string> body(platform::http::Response response);

// The default transporter, with the parameters' dial function and envelope
// size.
std::unique_ptr<Transporter> NewClientRequest(const Parameters& params);

}  // namespace remoteshell

#endif  // REMOTESHELL_CLIENT_REQUEST_H_
