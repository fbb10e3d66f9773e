// Self-signed X.509 client certificates for certificate-based sign-in to a
// WinRM service.
//
// NewCert makes a key pair (RSA of a given size, or ECDSA on a NIST curve),
// builds a version 3 certificate whose subject alternative name carries the
// subject's common name as a user principal name (UPN) otherName, signs it
// with its own key and returns the certificate and the private key as PEM
// texts ("CERTIFICATE", and "RSA PRIVATE KEY" or "EC PRIVATE KEY"). Nothing
// is written to disk.
//
// Thread safety: NewCert keeps no state; calls from several threads are
// independent and share only the library's random source.
#ifndef TARVIK_CERTGEN_H_
#define TARVIK_CERTGEN_H_

#include "platform/status/status.h"
#include "tarvik/certgen_types.h"

namespace tarvik {

// Makes the key pair and the self-signed certificate described by config.
// The certificate is valid from ValidFrom (whole seconds, UTC) to
// ValidFrom + ValidFor and allows client authentication only.
platform::Result<CertPem> NewCert(const CertConfig& config);

}  // namespace tarvik

#endif  // TARVIK_CERTGEN_H_
