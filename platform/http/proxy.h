// The proxy for one request, from the environment: HTTPS_PROXY for https
// URLs, HTTP_PROXY for http ones, and NO_PROXY for the exclusions; each
// upper-case name is tried before its lower-case form, and an empty value
// counts as unset.
//
// Thread safety: reads the environment; safe while nothing changes it.
#ifndef PLATFORM_HTTP_PROXY_H_
#define PLATFORM_HTTP_PROXY_H_

#include <string>
#include <string_view>

namespace platform::http {

struct ProxySetting {
  std::string proxy;    // empty: no proxy
  std::string no_proxy;  // libcurl's exclusion list syntax; empty: none
};

ProxySetting ProxyFromEnvironment(std::string_view scheme);

}  // namespace platform::http

#endif  // PLATFORM_HTTP_PROXY_H_
