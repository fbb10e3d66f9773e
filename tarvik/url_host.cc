#include "tarvik/url_host.h"

#include <arpa/inet.h>

#include <algorithm>

#include "tarvik/duration.h"

namespace tarvik {
namespace {

platform::Status portOrScheme(std::string_view hostname) {
  return platform::Status::Error("-hostname " + QuoteDuration(hostname) +
                                 ": give the host alone; use -port for the port and -https "
                                 "for https");
}

platform::Status notAnAddress(std::string_view hostname) {
  return platform::Status::Error("-hostname " + QuoteDuration(hostname) +
                                 ": not a valid IPv6 address");
}

// A zone index: the characters a URL carries unescaped (RFC 3986 unreserved).
bool isZone(std::string_view zone) {
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_' || c == '~';
  });
}

// "[address%25zone]" for an IPv6 address with an optional zone, or empty.
std::string bracketed(std::string_view literal) {
  std::string_view address = literal.substr(0, literal.find('%'));
  std::string_view zone;
  if (address.size() < literal.size()) {
    zone = literal.substr(address.size() + 1);
    if (!isZone(zone)) return "";
  }
  in6_addr parsed;
  if (inet_pton(AF_INET6, std::string(address).c_str(), &parsed) != 1) return "";
  std::string out = "[" + std::string(address);
  if (!zone.empty()) out += "%25" + std::string(zone);
  return out + "]";
}

}  // namespace

platform::Result<std::string> UrlHost(std::string_view hostname) {
  if (hostname.find("://") != std::string_view::npos) return portOrScheme(hostname);
  if (!hostname.empty() && hostname.front() == '[') {
    size_t close = hostname.find(']');
    if (close == std::string_view::npos) return notAnAddress(hostname);
    if (close + 1 < hostname.size()) {
      if (hostname[close + 1] == ':') return portOrScheme(hostname);
      return notAnAddress(hostname);
    }
    std::string host = bracketed(hostname.substr(1, close - 1));
    if (host.empty()) return notAnAddress(hostname);
    return host;
  }
  size_t colons = std::count(hostname.begin(), hostname.end(), ':');
  if (colons == 0) return std::string(hostname);
  if (colons == 1) return portOrScheme(hostname);
  std::string host = bracketed(hostname);
  if (host.empty()) return notAnAddress(hostname);
  return host;
}

}  // namespace tarvik
