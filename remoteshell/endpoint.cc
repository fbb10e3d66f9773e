/*
 * Fills an Endpoint from its parts and renders its URL; neither step checks its input, so an odd
 * host or port reaches the text unchanged.
 */
#include "remoteshell/endpoint.h"

#include <utility>

namespace remoteshell {

std::string Endpoint::url() const {
  std::string out = HTTPS ? "https" : "http";
  out += "://";
  out += Host;
  out += ':';
  out += std::to_string(Port);
  out += "/wsman";
  return out;
}

Endpoint NewEndpoint(std::string host, int64_t port, bool https, bool insecure,
                     std::string cacert, std::chrono::nanoseconds timeout) {
  // TLSServerName has no parameter here and keeps its empty default.
  Endpoint endpoint;
  endpoint.Host = std::move(host);
  endpoint.Port = port;
  endpoint.HTTPS = https;
  endpoint.Insecure = insecure;
  endpoint.CACert = std::move(cacert);
  endpoint.Timeout = timeout;
  return endpoint;
}

}  // namespace remoteshell
