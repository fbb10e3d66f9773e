#include "remoteshell/ntlm/negotiator.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64/base64.h"
#include "remoteshell/ntlm/crypto.h"
#include "remoteshell/ntlm/handshake.h"

namespace remoteshell {
namespace {

using platform::Result;
using platform::Status;
using platform::http::Header;
using platform::http::Request;
using platform::http::Response;

bool EqualFold(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// "Negotiate" or "NTLM" when the first WWW-Authenticate value of `response`
// starts with one of them.
std::optional<std::string_view> OfferedScheme(const Response& response) {
  const std::string* value = response.header("WWW-Authenticate");
  if (value == nullptr) return std::nullopt;
  for (std::string_view scheme : {"Negotiate", "NTLM"}) {
    if (StartsWith(*value, scheme)) return scheme;
  }
  return std::nullopt;
}

// The request with its Authorization header removed, and `authorization`
// in its place when that is not empty.
Request WithAuthorization(const Request& request, const std::string& authorization) {
  Request out = request;
  out.headers.clear();
  for (const Header& header : request.headers) {
    if (!EqualFold(header.name, "Authorization")) out.headers.push_back(header);
  }
  if (!authorization.empty()) out.headers.push_back({"Authorization", authorization});
  return out;
}

bool IsHttps(std::string_view url) { return EqualFold(url.substr(0, 8), "https://"); }

}  // namespace

Result<Response> NtlmNegotiator::RoundTrip(const Request& original) {
  const std::string* basic = nullptr;
  for (const Header& header : original.headers) {
    if (EqualFold(header.name, "Authorization")) {
      basic = &header.value;
      break;
    }
  }
  if (basic == nullptr || !StartsWith(*basic, "Basic ")) return connections_->RoundTrip(original);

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

  platform::http::ConnectionPool::Lease connection = connections_->Acquire();
  Result<Response> response = connection->Exchange(request);
  if (!response.ok() || response->status != 401) return response;

  std::optional<std::string_view> scheme = OfferedScheme(*response);
  if (!scheme) {
    // Basic only where the channel is encrypted.
    if (!IsHttps(request.url)) return response;
    response = connection->Exchange(WithAuthorization(request, *basic));
    if (!response.ok() || response->status != 401) return response;
    scheme = OfferedScheme(*response);
    if (!scheme) return response;
  }

  const std::string negotiate = ntlm::NegotiateMessage(credentials);
  response = connection->Exchange(
      WithAuthorization(request, std::string(*scheme) + " " + platform::base64::Encode(negotiate)));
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
  Result<std::string> authenticate =
      ntlm::AnswerChallenge(**crypto, credentials, negotiate, *challenge);
  if (!authenticate.ok()) return authenticate.status();
  return connection->Exchange(WithAuthorization(
      request, std::string(*scheme) + " " + platform::base64::Encode(*authenticate)));
}

}  // namespace remoteshell
