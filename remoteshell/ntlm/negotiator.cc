#include "remoteshell/ntlm/negotiator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/unicode/unicode.h"
#include "remoteshell/ntlm/channel_bindings.h"
#include "remoteshell/ntlm/crypto.h"
#include "remoteshell/ntlm/encrypted_body.h"
#include "remoteshell/ntlm/handshake.h"
#include "remoteshell/ntlm/messages.h"
#include "remoteshell/ntlm/session.h"

namespace remoteshell {
namespace {

using platform::Result;
using platform::Status;
using platform::unicode::EqualFoldAscii;
using platform::http::Header;
using platform::http::Request;
using platform::http::Response;

bool ContainsFold(std::string_view text, std::string_view word) {
  for (size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualFoldAscii(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// "Negotiate" or "NTLM" when the first WWW-Authenticate value of `response`
// starts with one of them.
std::optional<std::string_view> OfferedScheme(const Response& response) {
  const std::string* value = response.header("WWW-Authenticate");
  if (value == nullptr) return std::nullopt;
  for (std::string_view scheme : {"Negotiate", "NTLM"}) {
    if (value->starts_with(scheme)) return scheme;
  }
  return std::nullopt;
}

// The request with its Authorization header removed, and `authorization`
// in its place when that is not empty.
Request WithAuthorization(const Request& request, const std::string& authorization) {
  Request out = request;
  out.headers.clear();
  for (const Header& header : request.headers) {
    if (!EqualFoldAscii(header.name, "Authorization")) out.headers.push_back(header);
  }
  if (!authorization.empty()) out.headers.push_back({"Authorization", authorization});
  return out;
}

bool IsHttps(std::string_view url) { return EqualFoldAscii(url.substr(0, 8), "https://"); }

// The host of an http(s) URL, as written in it.
std::string_view UrlHost(std::string_view url) {
  const size_t scheme = url.find("://");
  std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest.front() == '[') return rest.substr(0, rest.find(']') + 1);
  return rest.substr(0, rest.find(':'));
}

// The security context of an authenticated connection.
struct SealingContext : platform::http::Connection::Context {
  std::unique_ptr<ntlm::SessionSecurity> session;
};

// `request` with its body replaced by `message` sealed under `session`, in
// `*body` (which must outlive the request).
Status Sealed(const Request& request, std::string_view message, ntlm::SessionSecurity& session,
              std::string* body, Request* sealed) {
  ntlm::EncryptedBody framed = ntlm::FrameEncrypted(message, ntlm::kSignatureSize);
  RETURN_IF_ERROR(session.Seal(framed.bytes.data() + framed.messageOffset, framed.messageSize,
                               framed.bytes.data() + framed.signatureOffset));
  *body = std::move(framed.bytes);
  *sealed = request;
  for (Header& header : sealed->headers) {
    if (EqualFoldAscii(header.name, "Content-Type")) {
      header.value = std::string(ntlm::kEncryptedContentType);
    }
  }
  sealed->body = *body;
  // The answer comes sealed: its body is wanted whatever the plain one
  // would have been.
  sealed->wantBody = [plain = request.wantBody](const Response& head) {
    const std::string* type = head.header("Content-Type");
    if (type != nullptr && ntlm::IsEncryptedContentType(*type)) return true;
    return !plain || plain(head);
  };
  return platform::OkStatus();
}

// The plain answer inside a sealed one.
Result<Response> Unsealed(Response response, ntlm::SessionSecurity& session) {
  Result<ntlm::SealedParts> parts = ntlm::ParseEncrypted(response.body, ntlm::kSignatureSize);
  if (!parts.ok())
    return Status::Error("NTLM: a sealed answer with broken framing: " + parts.message());
  Status unsealed = session.Unseal(parts->signature, response.body.data() + parts->messageOffset,
                                   parts->messageSize);
  if (!unsealed.ok())
    return Status::Error("NTLM: a sealed answer that does not verify: " + unsealed.message());
  response.body.erase(0, parts->messageOffset);
  response.body.resize(parts->messageSize);
  for (Header& header : response.headers) {
    if (EqualFoldAscii(header.name, "Content-Type")) header.value = parts->originalType;
  }
  return response;
}

// What an encrypted connection makes of an answer: a sealed one is unsealed
// and verified; a plain SOAP one is refused; anything else (an HTTP error
// without SOAP, a body cut short) passes on for the caller to report.
Result<Response> ReadAnswer(Response response, ntlm::SessionSecurity& session, bool* broken) {
  Header* type = nullptr;
  for (Header& header : response.headers) {
    if (EqualFoldAscii(header.name, "Content-Type")) {
      type = &header;
      break;
    }
  }
  if (type != nullptr && ntlm::IsEncryptedContentType(type->value)) {
    if (!response.bodyError.ok()) {
      type->value = "application/soap+xml";
      return response;
    }
    Result<Response> plain = Unsealed(std::move(response), session);
    *broken = !plain.ok();
    return plain;
  }
  if (type != nullptr && type->value.find("application/soap+xml") != std::string::npos) {
    return Status::Error("NTLM: the service answered in clear (status " +
                         std::to_string(response.status) + ") on an encrypted connection");
  }
  return response;
}

// ReadAnswer, and the context dropped when it is of no further use: the key
// streams are out of step after a failed unsealing, and a service that
// closes the connection ends the context with it.
Result<Response> Answer(Response response, platform::http::Connection& connection,
                        ntlm::SessionSecurity& session) {
  const std::string* header = response.header("Connection");
  const bool closing = header != nullptr && ContainsFold(*header, "close");
  bool broken = false;
  Result<Response> answer = ReadAnswer(std::move(response), session, &broken);
  if (broken) {
    connection.Reconnect();
  } else if (closing) {
    connection.setContext(nullptr);
  }
  return answer;
}

}  // namespace

Result<Response> NtlmNegotiator::RoundTrip(const Request& original) {
  const std::string* basic = nullptr;
  for (const Header& header : original.headers) {
    if (EqualFoldAscii(header.name, "Authorization")) {
      basic = &header.value;
      break;
    }
  }
  if (basic == nullptr || !basic->starts_with("Basic ")) return connections_->RoundTrip(original);

  Result<std::string> decoded = platform::base64::Decode(std::string_view(*basic).substr(6));
  if (!decoded.ok()) return Status::Error("NTLM: the Basic credentials do not decode");
  const size_t colon = decoded->find(':');
  if (colon == std::string::npos) return Status::Error("NTLM: the Basic credentials lack a colon");
  const ntlm::Credentials credentials = ntlm::SplitUserName(
      std::string_view(*decoded).substr(0, colon), std::string_view(*decoded).substr(colon + 1));

  // Every leg sends the same body, from a copy of our own.
  const std::string body(original.body);
  Request request = WithAuthorization(original, "");
  request.body = body;
  const bool https = IsHttps(request.url);
  const bool sealing = seal_http_ && !https;

  platform::http::ConnectionPool::Lease connection = connections_->Acquire();
  std::string sealedBody;
  Request sealedRequest;
  bool authenticatedAgain = false;
  while (true) {
    auto* context = static_cast<SealingContext*>(connection->context());
    if (sealing && context != nullptr) {
      RETURN_IF_ERROR(Sealed(request, body, *context->session, &sealedBody, &sealedRequest));
      Result<Response> response = connection->Exchange(sealedRequest);
      if (!response.ok()) return response;
      context = static_cast<SealingContext*>(connection->context());
      if (response->status == 401 && !authenticatedAgain) {
        // The service has forgotten the context (or this is a new network
        // connection): authenticate again here and seal the message anew.
        connection->setContext(nullptr);
        authenticatedAgain = true;
        continue;
      }
      if (context == nullptr)
        return Status::Error("NTLM: the connection was replaced during an exchange");
      return Answer(std::move(*response), *connection, *context->session);
    }
    break;
  }

  // A handshake. When sealing, its first legs carry no message.
  Request opening = request;
  if (sealing) opening.body = {};
  Result<Response> response = connection->Exchange(opening);
  if (!response.ok()) return response;
  if (response->status != 401) {
    if (sealing) {
      return Status::Error("NTLM: the service answered a request without credentials with status " +
                           std::to_string(response->status) + " instead of asking for them");
    }
    return response;
  }

  std::optional<std::string_view> scheme = OfferedScheme(*response);
  if (!scheme) {
    // Basic only where the channel is encrypted.
    if (!https) return response;
    response = connection->Exchange(WithAuthorization(request, *basic));
    if (!response.ok() || response->status != 401) return response;
    scheme = OfferedScheme(*response);
    if (!scheme) return response;
  }

  const std::string negotiate = ntlm::NegotiateMessage(credentials);
  Request negotiateRequest =
      WithAuthorization(opening, std::string(*scheme) + " " + platform::base64::Encode(negotiate));
  negotiateRequest.wantPeerCertificate = https;
  response = connection->Exchange(negotiateRequest);
  if (!response.ok()) return response;

  scheme = OfferedScheme(*response);
  if (!scheme) return response;
  const std::string* value = response->header("WWW-Authenticate");
  if (value->size() <= scheme->size() + 1 || (*value)[scheme->size()] != ' ') return response;
  Result<std::string> challenge =
      platform::base64::Decode(std::string_view(*value).substr(scheme->size() + 1));
  if (!challenge.ok()) {
    return Status::Error("NTLM challenge: not base64: " + challenge.message());
  }

  Result<const ntlm::NtlmCrypto*> crypto = ntlm::NtlmCrypto::Shared();
  if (!crypto.ok()) return crypto.status();
  ntlm::HandshakeInputs inputs;
  if (https && !response->peerCertificate.empty()) {
    Result<std::string> bindings = ntlm::ChannelBindingsHash(**crypto, response->peerCertificate);
    if (!bindings.ok()) return Status::Error("NTLM: " + bindings.message());
    inputs.channelBindings = std::move(*bindings);
    inputs.targetName = "HTTP/" + std::string(UrlHost(request.url));
  }
  Result<ntlm::Authentication> authentication =
      ntlm::Authenticate(**crypto, credentials, negotiate, *challenge, std::move(inputs));
  if (!authentication.ok()) return authentication.status();
  const std::string authorization =
      std::string(*scheme) + " " + platform::base64::Encode(authentication->message);
  if (!sealing) return connection->Exchange(WithAuthorization(request, authorization));

  if ((authentication->flags & ntlm::kNegotiateSeal) == 0 ||
      (authentication->flags & ntlm::kNegotiateExtendedSessionSecurity) == 0) {
    return Status::Error("NTLM: the service does not agree to sealing messages");
  }
  auto context = std::make_unique<SealingContext>();
  Result<std::unique_ptr<ntlm::SessionSecurity>> session = ntlm::SessionSecurity::New(
      **crypto, authentication->exportedSessionKey, authentication->flags);
  if (!session.ok()) return session.status();
  context->session = std::move(*session);
  RETURN_IF_ERROR(Sealed(WithAuthorization(request, authorization), body, *context->session,
                         &sealedBody, &sealedRequest));
  response = connection->Exchange(sealedRequest);
  if (!response.ok()) return response;
  if (response->status == 401 || response->newConnection) return response;  // refused
  ntlm::SessionSecurity& security = *context->session;
  connection->setContext(std::move(context));
  return Answer(std::move(*response), *connection, security);
}

}  // namespace remoteshell
