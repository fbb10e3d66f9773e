#include "remoteshell/kerberos/negotiator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/unicode/unicode.h"
#include "remoteshell/kerberos/security_context.h"
#include "remoteshell/ntlm/channel_bindings.h"

namespace remoteshell {

platform::Result<std::shared_ptr<const KerberosSignIn>> NewKerberosSignIn(
    std::string_view username, std::string_view password, std::string_view spn,
    std::string_view hostname, bool delegate) {
  auto sign_in = std::make_shared<KerberosSignIn>();
  sign_in->delegate = delegate;
  auto service = kerberos::ServiceName::New(spn, hostname);
  if (!service.ok()) return service.status();
  sign_in->service = std::move(*service);
  auto credentials = kerberos::Credentials::Acquire(username, password);
  if (!credentials.ok()) return credentials.status();
  sign_in->credentials = std::move(*credentials);
  return std::shared_ptr<const KerberosSignIn>(std::move(sign_in));
}

namespace kerberos {
namespace {

using platform::Result;
using platform::Status;
using platform::http::Header;
using platform::http::Request;
using platform::http::Response;
using platform::unicode::EqualFoldAscii;

// The most a service's token may take in its header, as base64.
constexpr size_t kMaxTokenText = 64 * 1024;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Every WWW-Authenticate value of `response`, in order.
std::vector<std::string_view> challengesOf(const Response& response) {
  std::vector<std::string_view> out;
  for (const Header& header : response.headers) {
    if (EqualFoldAscii(header.name, "WWW-Authenticate")) out.push_back(trim(header.value));
  }
  return out;
}

// Whether `challenge` is `scheme`, alone or followed by data.
bool isScheme(std::string_view challenge, std::string_view scheme) {
  return challenge.size() >= scheme.size() &&
         EqualFoldAscii(challenge.substr(0, scheme.size()), scheme) &&
         (challenge.size() == scheme.size() || challenge[scheme.size()] == ' ');
}

// Negotiate when offered, else Kerberos.
std::optional<Scheme> chooseScheme(const Response& offer) {
  const std::vector<std::string> offered = platform::http::OfferedSchemes(offer);
  for (Scheme scheme : {Scheme::kNegotiate, Scheme::kKerberos}) {
    for (const std::string& name : offered) {
      if (EqualFoldAscii(name, SchemeName(scheme))) return scheme;
    }
  }
  return std::nullopt;
}

std::string offered(const std::vector<std::string_view>& challenges) {
  if (challenges.empty()) return "nothing";
  std::string out;
  for (std::string_view challenge : challenges) {
    if (!out.empty()) out += ", ";
    out.append(challenge.substr(0, 100));
  }
  return out;
}

class KerberosConnectionSignIn : public session::ConnectionSignIn {
 public:
  explicit KerberosConnectionSignIn(std::shared_ptr<const KerberosSignIn> sign_in)
      : sign_in_(std::move(sign_in)) {}

  std::string_view name() const override { return "Kerberos"; }
  bool holds_context() const override { return true; }

  Result<session::HandshakeEnd> Handshake(platform::http::Connection& connection,
                                          session::HandshakeStart start) override {
    const std::string& service = sign_in_->service->text();
    const std::vector<std::string_view> challenges = challengesOf(start.offer);
    std::optional<Scheme> scheme = chooseScheme(start.offer);
    if (!scheme) {
      return Status::Error(
          "Kerberos: the service offers neither Negotiate nor Kerberos (it offers " +
          offered(challenges) + ")");
    }
    ContextRequest request{sign_in_->credentials.get(), sign_in_->service.get(), *scheme,
                           sign_in_->delegate, ""};
    if (start.https) {
      if (start.offer.peer_certificate.empty()) {
        return Status::Error("Kerberos: no certificate of the service to bind the sign-in to");
      }
      Result<std::string> bindings = ntlm::TlsServerEndPoint(start.offer.peer_certificate);
      if (!bindings.ok()) return bindings.status().WithMessage("Kerberos: " + bindings.message());
      request.channel_bindings = std::move(*bindings);
    }
    std::string token;
    Result<std::unique_ptr<SecurityContext>> context = SecurityContext::Initiate(request, &token);
    if (!context.ok()) return context.status();

    // The token goes with an empty body, as the opening request did.
    const std::string scheme_name(SchemeName(*scheme));
    Request signing = session::WithAuthorization(
        start.opening, scheme_name + " " + platform::base64::Encode(token));
    signing.body = {};
    signing.want_peer_certificate = false;
    platform::Trace* trace = connection.trace();
    if (trace != nullptr) {
      trace->Write("auth Kerberos: the client's token for " + service + " under " + scheme_name +
                   (request.channel_bindings.empty() ? "" : ", bound to the service's certificate"));
    }
    Result<Response> response = connection.Exchange(signing);
    if (!response.ok()) return response.status();
    if (trace != nullptr) {
      trace->Write("auth Kerberos: answered " + std::to_string(response->status) +
                   session::OfferedSchemesText(*response));
    }
    if (response->status != 200) {
      return Status::Errorf("Kerberos: the service refused the sign-in to %s (status %d)",
                            service.c_str(), response->status);
    }
    std::string_view answer;
    for (std::string_view challenge : challengesOf(*response)) {
      if (isScheme(challenge, scheme_name)) {
        answer = trim(challenge.substr(scheme_name.size()));
        break;
      }
    }
    if (answer.size() > kMaxTokenText) {
      return Status::Errorf(
          "Kerberos: mutual authentication with %s failed: the service's token is too long",
          service.c_str());
    }
    Result<std::string> decoded = platform::base64::Decode(answer);
    if (!decoded.ok()) {
      return Status::Errorf(
          "Kerberos: mutual authentication with %s failed: the service's token is not base64",
          service.c_str());
    }
    RETURN_IF_ERROR((*context)->Complete(*decoded));
    if (trace != nullptr) {
      trace->Write("auth Kerberos: the service proved itself (mutual authentication); the "
                   "message follows" + std::string(start.sealing ? ", sealed" : ""));
    }

    // Now the message, on the connection the context belongs to.
    std::string body;
    Request message = start.request;
    if (start.sealing) {
      Result<Request> sealed = session::SealedRequest(start.request, **context, &body);
      if (!sealed.ok()) return sealed.status();
      message = std::move(*sealed);
    }
    response = connection.Exchange(message);
    if (!response.ok()) return response.status();
    return session::HandshakeEnd{std::move(*response), std::move(*context)};
  }

 private:
  std::shared_ptr<const KerberosSignIn> sign_in_;
};

}  // namespace

std::unique_ptr<session::ConnectionSignIn> NewConnectionSignIn(
    std::shared_ptr<const KerberosSignIn> sign_in) {
  return std::make_unique<KerberosConnectionSignIn>(std::move(sign_in));
}

}  // namespace kerberos
}  // namespace remoteshell
