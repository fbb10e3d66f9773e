#include "tarvik/credentials.h"

#include "platform/base64/base64.h"

namespace tarvik {

std::string CredentialDefault(std::string_view fallback, const char* environment_value) {
  if (environment_value != nullptr && environment_value[0] != '\0') return environment_value;
  return std::string(fallback);
}

platform::Result<std::string> DecodePassword(std::string_view encoded) {
  platform::Result<std::string> decoded = platform::base64::Decode(encoded);
  if (!decoded.ok()) return decoded.status();
  std::string password = std::move(decoded).value();
  size_t end = password.find_last_not_of("\r\n");
  password.resize(end == std::string::npos ? 0 : end + 1);
  return password;
}

}  // namespace tarvik
