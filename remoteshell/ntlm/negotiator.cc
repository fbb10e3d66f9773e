#include "remoteshell/ntlm/negotiator.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base64/base64.h"
#include "remoteshell/ntlm/channel_bindings.h"
#include "remoteshell/ntlm/crypto.h"
#include "remoteshell/ntlm/messages.h"
#include "remoteshell/ntlm/session.h"

namespace remoteshell::ntlm {
namespace {

using platform::Result;
using platform::Status;
using platform::http::Connection;
using platform::http::Request;
using platform::http::Response;
using session::HandshakeEnd;
using session::HandshakeStart;
using session::WithAuthorization;

// "Negotiate" or "NTLM" when the first WWW-Authenticate value of `response`
// starts with one of them.
std::optional<std::string_view> offeredScheme(const Response& response) {
  const std::string* value = response.FindHeader("WWW-Authenticate");
  if (value == nullptr) return std::nullopt;
  for (std::string_view scheme : {"Negotiate", "NTLM"}) {
    if (value->starts_with(scheme)) return scheme;
  }
  return std::nullopt;
}

HandshakeEnd ended(Response answer) { return {std::move(answer), nullptr}; }

// An authenticated NTLM context, kept with its connection.
class NtlmSealing : public session::SealingContext {
 public:
  explicit NtlmSealing(std::unique_ptr<SessionSecurity> security)
      : security_(std::move(security)) {}
  size_t signature_size() const override { return kSignatureSize; }
  Status Seal(char* data, size_t size, char* signature) override {
    return security_->Seal(data, size, signature);
  }
  Status Unseal(std::string_view signature, char* data, size_t size) override {
    return security_->Unseal(signature, data, size);
  }

 private:
  std::unique_ptr<SessionSecurity> security_;
};

class NtlmSignIn : public session::ConnectionSignIn {
 public:
  NtlmSignIn(Credentials credentials, std::string basic_authorization)
      : credentials_(std::move(credentials)), basic_(std::move(basic_authorization)) {}

  std::string_view name() const override { return "NTLM"; }
  Result<HandshakeEnd> Handshake(Connection& connection, HandshakeStart start) override;

 private:
  // The CHALLENGE of `answer`, the Base64 text after its scheme; absent when
  // the answer carries none.
  static Result<std::optional<std::string>> challengeOf(const Response& answer,
                                                        std::string_view scheme);
  // The last leg: the message with the AUTHENTICATE message, sealed under
  // the context it opens when sealing.
  Result<HandshakeEnd> authenticated(Connection& connection, const HandshakeStart& start,
                                     const Authentication& authentication,
                                     const NtlmCrypto& crypto, const std::string& authorization);

  const Credentials credentials_;
  const std::string basic_;
};

Result<HandshakeEnd> NtlmSignIn::Handshake(Connection& connection, HandshakeStart start) {
  std::optional<std::string_view> scheme = offeredScheme(start.offer);
  if (!scheme) {
    // Basic only where the channel is encrypted.
    if (!start.https) return ended(std::move(start.offer));
    if (platform::Trace* trace = connection.trace(); trace != nullptr) {
      trace->Write("auth NTLM: the service offers no NTLM; Basic over https");
    }
    Result<Response> response = connection.Exchange(WithAuthorization(start.request, basic_));
    if (!response.ok()) return response.status();
    scheme = offeredScheme(*response);
    if (response->status != 401 || !scheme) return ended(std::move(*response));
  }

  platform::Trace* trace = connection.trace();
  const std::string negotiate = NegotiateMessage(credentials_);
  if (trace != nullptr) {
    trace->Write("auth NTLM: NEGOTIATE message (type 1) under " + std::string(*scheme));
  }
  Request negotiate_request = WithAuthorization(
      start.opening, std::string(*scheme) + " " + platform::base64::Encode(negotiate));
  negotiate_request.want_peer_certificate = start.https;
  // Answered with the CHALLENGE, never acted on, whatever body it carries.
  negotiate_request.never_acted_on = true;
  Result<Response> response = connection.Exchange(negotiate_request);
  if (!response.ok()) return response.status();

  scheme = offeredScheme(*response);
  Result<std::optional<std::string>> challenge =
      scheme ? challengeOf(*response, *scheme)
             : Result<std::optional<std::string>>(std::optional<std::string>());
  if (trace != nullptr) {
    trace->Write(challenge.ok() && *challenge
                     ? "auth NTLM: CHALLENGE message (type 2) in a " +
                           std::to_string(response->status)
                     : "auth NTLM: no CHALLENGE in the answer " +
                           std::to_string(response->status) + session::OfferedSchemesText(*response));
  }
  if (!scheme) return ended(std::move(*response));
  if (!challenge.ok()) return challenge.status();
  if (!*challenge) return ended(std::move(*response));

  Result<const NtlmCrypto*> crypto = NtlmCrypto::Shared();
  if (!crypto.ok()) return crypto.status();
  HandshakeInputs inputs;
  if (start.https && !response->peer_certificate.empty()) {
    Result<std::string> bindings = ChannelBindingsHash(**crypto, response->peer_certificate);
    if (!bindings.ok()) return Status::Error("NTLM: " + bindings.message());
    inputs.channel_bindings = std::move(*bindings);
    inputs.target_name = "HTTP/" + std::string(session::UrlHost(start.request.url));
  }
  const bool bound = !inputs.channel_bindings.empty();
  Result<Authentication> authentication =
      Authenticate(**crypto, credentials_, negotiate, **challenge, std::move(inputs));
  if (!authentication.ok()) return authentication.status();
  if (trace != nullptr) {
    trace->Write("auth NTLM: AUTHENTICATE message (type 3) with the message" +
                 std::string(start.sealing ? ", sealed" : "") +
                 (bound ? ", bound to the service's certificate" : ""));
  }
  return authenticated(connection, start, *authentication, **crypto,
                       std::string(*scheme) + " " + platform::base64::Encode(authentication->message));
}

Result<std::optional<std::string>> NtlmSignIn::challengeOf(const Response& answer,
                                                           std::string_view scheme) {
  const std::string* value = answer.FindHeader("WWW-Authenticate");
  if (value->size() <= scheme.size() + 1 || (*value)[scheme.size()] != ' ') {
    return std::optional<std::string>();
  }
  Result<std::string> challenge =
      platform::base64::Decode(std::string_view(*value).substr(scheme.size() + 1));
  if (!challenge.ok()) return Status::Error("NTLM challenge: not base64: " + challenge.message());
  return std::optional<std::string>(std::move(*challenge));
}

Result<HandshakeEnd> NtlmSignIn::authenticated(Connection& connection,
                                               const HandshakeStart& start,
                                               const Authentication& authentication,
                                               const NtlmCrypto& crypto,
                                               const std::string& authorization) {
  const Request request = WithAuthorization(start.request, authorization);
  if (!start.sealing) {
    Result<Response> response = connection.Exchange(request);
    if (!response.ok()) return response.status();
    return ended(std::move(*response));
  }

  if ((authentication.flags & kNegotiateSeal) == 0 ||
      (authentication.flags & kNegotiateExtendedSessionSecurity) == 0) {
    return Status::Error("NTLM: the service does not agree to sealing messages");
  }
  Result<std::unique_ptr<SessionSecurity>> security =
      SessionSecurity::New(crypto, authentication.exported_session_key, authentication.flags);
  if (!security.ok()) return security.status();
  auto context = std::make_unique<NtlmSealing>(std::move(*security));
  std::string body;
  Result<Request> sealed = session::SealedRequest(request, *context, &body);
  if (!sealed.ok()) return sealed.status();
  Result<Response> response = connection.Exchange(*sealed);
  if (!response.ok()) return response.status();
  return HandshakeEnd{std::move(*response), std::move(context)};
}

}  // namespace

std::unique_ptr<session::ConnectionSignIn> NewNtlmSignIn(Credentials credentials,
                                                         std::string basic_authorization) {
  return std::make_unique<NtlmSignIn>(std::move(credentials), std::move(basic_authorization));
}

}  // namespace remoteshell::ntlm
