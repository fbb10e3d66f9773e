// The client certificate of certificate sign-in (-cert, -key): both PEM
// files are read and checked before anything is sent, so that a certificate
// the TLS handshake would refuse, or that no host could accept, is reported
// in one line that names the file and the cause.
//
// The certificate file holds the client's certificate as its first
// "CERTIFICATE" block; further ones go with it as its chain. The key file
// holds one unencrypted private key ("PRIVATE KEY", "RSA PRIVATE KEY" or
// "EC PRIVATE KEY"). Blocks of other types are skipped, so one file may hold
// both. Each file is read up to kMaxClientCertificateFile bytes and
// kMaxPemBlocks blocks.
//
// The checks, in order, each failing with its own message: the files can be
// read (the platform's file message, "open PATH: ..."), the certificate file
// holds a certificate, the key file one private key that is not encrypted,
// the key belongs to the certificate, the certificate is valid now (not
// expired, not before its start), and the TLS library takes the
// certificate, its chain and the key at its security level (a key too small
// is named with its size). A key file readable by others is used as it is.
//
// Thread safety: LoadClientCertificate keeps no state.
#ifndef TARVIK_CLIENT_CERTIFICATE_H_
#define TARVIK_CLIENT_CERTIFICATE_H_

#include <chrono>
#include <cstddef>
#include <string>

#include "platform/status/status.h"

namespace tarvik {

inline constexpr size_t kMaxClientCertificateFile = size_t{1} << 20;
inline constexpr int kMaxPemBlocks = 64;

// What the TLS handshake presents, as PEM text the TLS library reads back.
struct ClientCertificate {
  std::string certificate_pem;  // the client's certificate, then its chain
  std::string key_pem;          // the private key, PKCS #8, unencrypted
};

platform::Result<ClientCertificate> LoadClientCertificate(
    const std::string& certificate_path, const std::string& key_path,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace tarvik

#endif  // TARVIK_CLIENT_CERTIFICATE_H_
