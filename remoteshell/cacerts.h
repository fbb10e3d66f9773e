// readCACerts: the certificate authorities to trust, taken from PEM text.
//
// Every "CERTIFICATE" block without PEM headers whose contents parse as one
// X.509 certificate is kept; other blocks (keys, headed blocks, certificates
// that do not parse) and the text between blocks are skipped. The pool holds
// the kept certificates re-encoded as PEM, ready for the TLS layer.
//
// Thread safety: pure function; a pool is a plain value.
#ifndef REMOTESHELL_CACERTS_H_
#define REMOTESHELL_CACERTS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace remoteshell {

struct CertPool {
  std::string pem;   // the kept certificates, one PEM block each
  size_t count = 0;  // how many were kept
};

// Fails with "Unable to read certificates" when not one certificate was kept.
platform::Result<CertPool> readCACerts(std::string_view certs);

}  // namespace remoteshell

#endif  // REMOTESHELL_CACERTS_H_
