// Key pairs of the certificate generator: RSA and ECDSA key generation, the
// public half of a key, and the private key as PEM text (PKCS #1 for RSA,
// SEC 1 for ECDSA).
//
// Thread safety: pure functions over the library's random source.
#ifndef TARVIK_CERTGEN_KEYS_H_
#define TARVIK_CERTGEN_KEYS_H_

#include <openssl/evp.h>

#include <memory>
#include <string>

#include "platform/openssl/openssl.h"
#include "platform/status/status.h"

namespace tarvik {

using Pkey = platform::openssl::Owned<EVP_PKEY, EVP_PKEY_free>;

// An RSA key of bits bits with public exponent 65537.
platform::Result<Pkey> genKeyRsa(int bits);

// An ECDSA key on the curve of the selector P224, P256, P384 or P521; other
// values fail with "Can't generate private key, please specify a format".
platform::Result<Pkey> genKeyEcdsa(int sz_t);

// The public half of an RSA or ECDSA key; null for any other kind.
Pkey getPublicKey(const EVP_PKEY* p);

// The private key as a PEM block "RSA PRIVATE KEY" (PKCS #1 RSAPrivateKey)
// or "EC PRIVATE KEY" (SEC 1 ECPrivateKey with the named curve and the
// public key). Other kinds fail with "The private key is not RSA or ECDSA".
platform::Result<std::string> exportPrivKeyToPem(const EVP_PKEY* key);

// A PEM block of the given type around der: base64 in lines of 64
// characters, each line ended by a line feed, no headers.
platform::Result<std::string> PemEncode(const char* type, const std::string& der);

}  // namespace tarvik

#endif  // TARVIK_CERTGEN_KEYS_H_
