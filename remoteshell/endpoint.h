// Endpoint: where a WinRM service listens, how to trust it and how long to
// wait for it. A plain value, built once by the front end and only read
// afterwards.
#ifndef REMOTESHELL_ENDPOINT_H_
#define REMOTESHELL_ENDPOINT_H_

#include <chrono>
#include <cstdint>
#include <string>

namespace remoteshell {

struct Endpoint {
  std::string Host;           // put into the URL exactly as given
  int64_t Port = 0;
  bool HTTPS = false;
  bool Insecure = false;      // skip server certificate verification
  std::string TLSServerName;  // empty: the URL's host
  std::string CACert;         // PEM of the authorities to trust; empty: system trust
  std::chrono::nanoseconds Timeout{0};  // wait for response headers; 0: none

  // "%s://%s:%d/wsman" from scheme, Host and Port; nothing escaped.
  std::string url() const;
};

Endpoint NewEndpoint(std::string host, int64_t port, bool https, bool insecure,
                     std::string cacert, std::chrono::nanoseconds timeout);

}  // namespace remoteshell

#endif  // REMOTESHELL_ENDPOINT_H_
