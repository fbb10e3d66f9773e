#include "remoteshell/session/negotiator.h"

#include <string>
#include <utility>

#include "platform/unicode/unicode.h"
#include "remoteshell/session/encrypted_body.h"

namespace remoteshell::session {

using platform::Result;
using platform::Status;
using platform::http::Connection;
using platform::http::Header;
using platform::http::Request;
using platform::http::Response;
using platform::unicode::EqualFoldAscii;

namespace {

bool containsFold(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualFoldAscii(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

Header* contentType(Response& response) {
  for (Header& header : response.headers) {
    if (EqualFoldAscii(header.name, "Content-Type")) return &header;
  }
  return nullptr;
}

}  // namespace

SessionNegotiator::SessionNegotiator(platform::http::ConnectionPool* connections,
                                     std::unique_ptr<ConnectionSignIn> way, bool seal_http)
    : connections_(connections), way_(std::move(way)), seal_http_(seal_http) {}

Result<Response> SessionNegotiator::RoundTrip(const Request& original) {
  // Every leg sends the same body, from a copy of our own.
  const std::string body(original.body);
  Request request = WithAuthorization(original, "");
  request.body = body;
  const bool https = IsHttps(request.url);
  const bool sealing = seal_http_ && !https;

  platform::http::ConnectionPool::Lease connection = connections_->Acquire();
  // The connection closed under a handshake before its last leg, which
  // carries the message, went out: once more, from the start, on a new one.
  auto handshake = [&]() {
    Result<Response> response = authenticate(*connection, request, https, sealing);
    if (!response.ok() && connection->unsent()) {
      response = authenticate(*connection, request, https, sealing);
    }
    return response;
  };
  // A context belongs to its network connection: one the service has
  // closed takes it along, and the message goes under the context of a new
  // handshake on a new connection instead.
  if ((sealing || way_->holds_context()) && connection->context() != nullptr &&
      connection->CheckKeptConnection()) {
    bool forgotten = false;
    Result<Response> response = sendSealed(*connection, request, sealing, &forgotten);
    if (!forgotten) return response;
    // Authenticate again here and seal the message anew.
    connection->SetContext(nullptr);
    if (platform::Trace* trace = connection->trace(); trace != nullptr) {
      trace->Write("auth " + std::string(way_->name()) +
                   ": the connection's sign-in is gone (401, or a new connection): signing in "
                   "again");
    }
    return handshake();
  }
  Result<Response> response = handshake();
  if (way_->holds_context() && response.ok() && response->status == 401) {
    // The message went after a complete handshake, so the service has
    // dropped that context at once: once more, as on a connection that
    // had one.
    connection->SetContext(nullptr);
    return handshake();
  }
  return response;
}

std::string_view SealingContext::protocol() const { return kSpnegoProtocol; }

Result<Response> SessionNegotiator::sendSealed(Connection& connection, const Request& request,
                                               bool sealing, bool* forgotten) {
  if (!sealing) {
    Result<Response> response = connection.Exchange(request);
    if (response.ok() && response->status == 401) *forgotten = true;
    return response;
  }
  std::string body;
  Result<Request> sealed =
      SealedRequest(request, *static_cast<SealingContext*>(connection.context()), &body);
  if (!sealed.ok()) return sealed.status();
  Result<Response> response = connection.Exchange(*sealed);
  // Found closed after all, with nothing sent: as good as forgotten.
  if (!response.ok()) {
    *forgotten = connection.unsent();
    return response;
  }
  if (response->status == 401) {
    *forgotten = true;
    return response;
  }
  auto* context = static_cast<SealingContext*>(connection.context());
  if (context == nullptr) return error("the connection was replaced during an exchange");
  return answer(std::move(*response), connection, *context);
}

Result<Response> SessionNegotiator::authenticate(Connection& connection, const Request& request,
                                                 bool https, bool sealing) {
  Request opening = request;
  const bool holds = way_->holds_context();
  if (sealing || holds) {
    opening.body = {};
  } else {
    // Nothing has signed a new network connection in: the service refuses
    // the message there without acting on it.
    opening.never_acted_on = !connection.CheckKeptConnection();
  }
  // A binding to the TLS connection is made from the certificate it shows.
  opening.want_peer_certificate = https;
  Result<Response> response = connection.Exchange(opening);
  if (!response.ok()) return response;
  if (platform::Trace* trace = connection.trace(); trace != nullptr) {
    trace->Write("auth " + std::string(way_->name()) + ": request without credentials" +
                 (opening.body.empty() ? " or body" : "") + " answered " +
                 std::to_string(response->status) + OfferedSchemesText(*response));
  }
  if (response->status != 401) {
    if (!sealing && !holds) return response;
    return error("the service answered a request without credentials with status " +
                 std::to_string(response->status) + " instead of asking for them");
  }

  Result<HandshakeEnd> end =
      way_->Handshake(connection, {request, opening, std::move(*response), https, sealing});
  if (!end.ok()) return end.status();
  if (end->context == nullptr) return std::move(end->answer);
  if (end->answer.status == 401 || end->answer.new_connection) {
    return std::move(end->answer);  // refused
  }
  SealingContext& context = *end->context;
  connection.SetContext(std::move(end->context));
  if (!sealing) return std::move(end->answer);
  return answer(std::move(end->answer), connection, context);
}

// The context is dropped when it is of no further use: the key streams are
// out of step after a failed unsealing, and a service that closes the
// connection ends the context with it.
Result<Response> SessionNegotiator::answer(Response response, Connection& connection,
                                           SealingContext& context) {
  const std::string* header = response.FindHeader("Connection");
  const bool closing = header != nullptr && containsFold(*header, "close");
  bool broken = false;
  Result<Response> plain = readAnswer(std::move(response), context, &broken);
  if (broken) {
    connection.Reconnect();
  } else if (closing) {
    connection.SetContext(nullptr);
  }
  return plain;
}

// A sealed answer is unsealed and verified; a plain SOAP one is refused;
// anything else (an HTTP error without SOAP, a body cut short) passes on
// for the caller to report.
Result<Response> SessionNegotiator::readAnswer(Response response, SealingContext& context,
                                               bool* broken) {
  Header* type = contentType(response);
  if (type != nullptr && IsEncryptedContentType(type->value, context.protocol())) {
    if (!response.body_error.ok()) {
      type->value = "application/soap+xml";
      return response;
    }
    Result<Response> plain = unsealed(std::move(response), context);
    *broken = !plain.ok();
    return plain;
  }
  if (type != nullptr && type->value.find("application/soap+xml") != std::string::npos) {
    return error("the service answered in clear (status " + std::to_string(response.status) +
                 ") on an encrypted connection");
  }
  return response;
}

Result<Response> SessionNegotiator::unsealed(Response response, SealingContext& context) {
  Result<SealedParts> parts = ParseEncrypted(
      response.body, context.fixed_signature_size() ? context.signature_size() : kAnySignatureSize);
  if (!parts.ok()) return error("a sealed answer with broken framing: " + parts.message());
  Status verified = context.Unseal(parts->signature, response.body.data() + parts->message_offset,
                                   parts->message_size);
  if (!verified.ok()) return error("a sealed answer that does not verify: " + verified.message());
  response.body.erase(0, parts->message_offset);
  response.body.resize(parts->message_size);
  for (Header& header : response.headers) {
    if (EqualFoldAscii(header.name, "Content-Type")) header.value = parts->original_type;
  }
  return response;
}

Status SessionNegotiator::error(std::string_view text) const {
  return Status::Error(std::string(way_->name()) + ": " + std::string(text));
}

Request WithAuthorization(const Request& request, const std::string& authorization) {
  Request out = request;
  out.headers.clear();
  for (const Header& header : request.headers) {
    if (!EqualFoldAscii(header.name, "Authorization")) out.headers.push_back(header);
  }
  if (!authorization.empty()) out.headers.push_back({"Authorization", authorization});
  return out;
}

Result<Request> SealedRequest(const Request& request, SealingContext& context,
                              std::string* body) {
  const std::string protocol(context.protocol());
  EncryptedBody framed = FrameEncrypted(request.body, context.signature_size(), protocol);
  RETURN_IF_ERROR(context.Seal(framed.bytes.data() + framed.message_offset, framed.message_size,
                               framed.bytes.data() + framed.signature_offset));
  *body = std::move(framed.bytes);
  Request sealed = request;
  for (Header& header : sealed.headers) {
    if (EqualFoldAscii(header.name, "Content-Type")) {
      header.value = EncryptedContentType(protocol);
    }
  }
  sealed.body = *body;
  // Sealed under the context of this connection, it may go out on no other.
  sealed.same_connection = true;
  // The answer comes sealed: its body is wanted whatever the plain one
  // would have been.
  sealed.want_body = [plain = request.want_body, protocol](const Response& head) {
    const std::string* type = head.FindHeader("Content-Type");
    if (type != nullptr && IsEncryptedContentType(*type, protocol)) return true;
    return !plain || plain(head);
  };
  return sealed;
}

std::string OfferedSchemesText(const Response& response) {
  std::string text;
  for (const std::string& scheme : platform::http::OfferedSchemes(response)) {
    text += text.empty() ? ", offering " : ", ";
    text += scheme;
  }
  return text;
}

bool IsHttps(std::string_view url) { return EqualFoldAscii(url.substr(0, 8), "https://"); }

std::string_view UrlHost(std::string_view url) {
  const size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

}  // namespace remoteshell::session
