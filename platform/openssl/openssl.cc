/*
 * Turns the calling thread's oldest queued OpenSSL error into text and discards the rest.
 */
#include "platform/openssl/openssl.h"

#include <openssl/err.h>

namespace platform::openssl {

std::string TakeError(std::string_view context) {
  std::string text(context);
  if (const unsigned long code = ERR_get_error(); code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  // ERR_get_error removed only one entry.
  ERR_clear_error();
  return text;
}

}  // namespace platform::openssl
