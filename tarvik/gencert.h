// The -gencert action of the tarvik front end: makes a self-signed client
// certificate and its private key, and writes them to "cert.cer" and
// "priv.pem" in the current directory.
//
// "cert.cer" is created with permission bits 0644 (before the umask);
// "priv.pem" holds the private key and is created with 0600, and an existing
// "priv.pem" is truncated and set to 0600 as well. Either file is truncated
// when it exists. A failure on "priv.pem" leaves "cert.cer" written.
//
// Thread safety: the functions keep no state; GenerateCertificateFiles works
// on the process's current directory.
#ifndef TARVIK_GENCERT_H_
#define TARVIK_GENCERT_H_

#include <string_view>

#include "platform/status/status.h"

namespace tarvik {

// Maps the -certsize text to a key size in bits by exact, case-sensitive
// comparison: "512", "1024", "2048" and "4096" give their value; any other
// text, the empty one included, gives 2048.
int pickSizeCert(std::string_view size);

// Builds the certificate request (common name "winrm client cert", valid from
// now for 365 days, an RSA key of pickSizeCert(certsize) bits), makes the
// certificate and writes "cert.cer" then "priv.pem". The error's message is
// the text the front end prints: NewCert's message, or one naming the file
// that could not be written.
platform::Status GenerateCertificateFiles(std::string_view certsize);

}  // namespace tarvik

#endif  // TARVIK_GENCERT_H_
