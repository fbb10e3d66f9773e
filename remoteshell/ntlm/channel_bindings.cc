/*
 * Derives the channel binding value from a DER certificate in two steps: TlsServerEndPoint picks a
 * digest and puts the certificate's hash behind a text prefix, then ChannelBindingsHash wraps that
 * in a structure and takes its MD5. An error in the first step is passed on unchanged.
 */
#include "remoteshell/ntlm/channel_bindings.h"

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <memory>

namespace remoteshell::ntlm {
namespace {

using platform::Result;
using platform::Status;

// Lets unique_ptr free the certificate on every return path, the error ones included.
struct X509Deleter {
  void operator()(X509* certificate) const { X509_free(certificate); }
};

}  // namespace

Result<std::string> TlsServerEndPoint(std::string_view certificate) {
  // d2i_X509 advances this pointer, so the hash below starts again from certificate.data().
  const auto* in = reinterpret_cast<const unsigned char*>(certificate.data());
  std::unique_ptr<X509, X509Deleter> x509(
      d2i_X509(nullptr, &in, static_cast<long>(certificate.size())));
  if (x509 == nullptr) return Status::Error("the service's certificate does not parse");
  int digest = NID_undef;
  if (X509_get_signature_info(x509.get(), &digest, nullptr, nullptr, nullptr) != 1 ||
      digest == NID_undef || digest == NID_md5 || digest == NID_sha1 ||
      digest == NID_md5_sha1) {
    digest = NID_sha256;
  }
  const EVP_MD* md = EVP_get_digestbynid(digest);
  // The lookup gives null for a digest the library does not offer; SHA-256 serves then too.
  if (md == nullptr) md = EVP_sha256();
  unsigned char hash[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(certificate.data(), certificate.size(), hash, &length, md, nullptr) != 1) {
    return Status::Error("cannot hash the service's certificate");
  }
  std::string data = "tls-server-end-point:";
  data.append(reinterpret_cast<const char*>(hash), length);
  return data;
}

Result<std::string> ChannelBindingsHash(const NtlmCrypto& crypto, std::string_view certificate) {
  Result<std::string> application = TlsServerEndPoint(certificate);
  if (!application.ok()) return application.status();
  // Initiator and acceptor address types and lengths, all zero, then the
  // application data with its length, little-endian.
  std::string structure(16, '\0');
  // With SHA-256 the size is 21 + 32 = 53, pushed as 35 00 00 00.
  const uint32_t size = static_cast<uint32_t>(application->size());
  for (int i = 0; i < 4; ++i) structure.push_back(static_cast<char>((size >> (8 * i)) & 0xFF));
  structure.append(*application);
  return crypto.Md5(structure);
}

}  // namespace remoteshell::ntlm
