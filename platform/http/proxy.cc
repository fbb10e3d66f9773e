#include "platform/http/proxy.h"

#include <cstdlib>

namespace platform::http {
namespace {

std::string environment(const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "";
}

}  // namespace

ProxySetting ProxyFromEnvironment(std::string_view scheme) {
  ProxySetting setting;
  setting.proxy = scheme == "https" ? environment("HTTPS_PROXY", "https_proxy")
                                    : environment("HTTP_PROXY", "http_proxy");
  setting.no_proxy = environment("NO_PROXY", "no_proxy");
  return setting;
}

}  // namespace platform::http
