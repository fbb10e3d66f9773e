// Each file is split into its PEM blocks by the library's generic reader,
// which takes any block type, so that the blocks are told apart by their
// type line here and a file holding both the certificate and the key serves
// for either option. The certificate and key found are then put through
// the same calls that the TLS handshake will make (SSL_CTX_use_certificate,
// SSL_CTX_add1_chain_cert, SSL_CTX_use_PrivateKey) on a context of the
// library's defaults, so that its security level is the one the handshake
// applies; a refusal there is reported before any connection is opened.
#include "tarvik/client_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/file/file.h"
#include "platform/openssl/openssl.h"

namespace tarvik {
namespace {

using platform::Result;
using platform::Status;
using platform::openssl::Owned;

using Bio = Owned<BIO, BIO_free>;
using Certificate = Owned<X509, X509_free>;
using Key = Owned<EVP_PKEY, EVP_PKEY_free>;
using SslContext = Owned<SSL_CTX, SSL_CTX_free>;

struct PemBlock {
  std::string type;
  std::string header;
  std::string der;
};

// The PEM blocks of `content`, in file order.
Result<std::vector<PemBlock>> pemBlocks(const std::string& path, const std::string& content) {
  Bio bio(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
  if (bio == nullptr) return Status::OutOfMemory();
  std::vector<PemBlock> blocks;
  ERR_clear_error();
  for (;;) {
    char* type = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    if (PEM_read_bio(bio.get(), &type, &header, &data, &length) != 1) {
      const unsigned long error = ERR_peek_last_error();
      if (ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return blocks;
      }
      return Status::Error(platform::openssl::TakeError(
          path + ": PEM block " + std::to_string(blocks.size() + 1) + " is malformed"));
    }
    if (blocks.size() == static_cast<size_t>(kMaxPemBlocks)) {
      OPENSSL_free(type);
      OPENSSL_free(header);
      OPENSSL_free(data);
      return Status::Error(path + ": more than " + std::to_string(kMaxPemBlocks) +
                           " PEM blocks");
    }
    PemBlock block{type, header, std::string(reinterpret_cast<char*>(data),
                                             static_cast<size_t>(length))};
    OPENSSL_free(type);
    OPENSSL_free(header);
    OPENSSL_cleanse(data, static_cast<size_t>(length));
    OPENSSL_free(data);
    blocks.push_back(std::move(block));
  }
}

// The blocks of the file at `path`; with `der_certificate`, also whether a
// file without any block is one certificate in DER.
Result<std::vector<PemBlock>> readPemFile(const std::string& path,
                                          bool* der_certificate = nullptr) {
  Result<std::string> content = platform::ReadRegularFile(path, kMaxClientCertificateFile);
  if (!content.ok()) return content.status();
  Result<std::vector<PemBlock>> blocks = pemBlocks(path, *content);
  if (der_certificate != nullptr && blocks.ok() && blocks->empty()) {
    const auto* data = reinterpret_cast<const unsigned char*>(content->data());
    Certificate certificate(d2i_X509(nullptr, &data, static_cast<long>(content->size())));
    ERR_clear_error();
    *der_certificate = certificate != nullptr;
  }
  OPENSSL_cleanse(content->data(), content->size());
  return blocks;
}

Result<std::vector<Certificate>> readCertificates(const std::string& path) {
  bool der_certificate = false;
  Result<std::vector<PemBlock>> blocks = readPemFile(path, &der_certificate);
  if (!blocks.ok()) return blocks.status();
  std::vector<Certificate> certificates;
  for (const PemBlock& block : *blocks) {
    if (block.type != PEM_STRING_X509 && block.type != PEM_STRING_X509_OLD) continue;
    const auto* data = reinterpret_cast<const unsigned char*>(block.der.data());
    Certificate certificate(d2i_X509(nullptr, &data, static_cast<long>(block.der.size())));
    if (certificate == nullptr) {
      return Status::Error(platform::openssl::TakeError(
          "certificate " + std::to_string(certificates.size() + 1) + " in " + path +
          " does not parse"));
    }
    certificates.push_back(std::move(certificate));
  }
  if (certificates.empty()) {
    if (der_certificate) {
      return Status::Error("no certificate in " + path +
                           ": it holds one in DER, and -cert takes PEM (openssl x509 -inform der "
                           "-in " + path + " -out cert.pem)");
    }
    return Status::Error("no certificate in " + path + " (a PEM \"CERTIFICATE\" block)");
  }
  return certificates;
}

bool isPrivateKeyType(const std::string& type) {
  return type == PEM_STRING_PKCS8INF || type == PEM_STRING_RSA || type == PEM_STRING_ECPRIVATEKEY;
}

Result<Key> readKey(const std::string& path) {
  Result<std::vector<PemBlock>> blocks = readPemFile(path);
  if (!blocks.ok()) return blocks.status();
  const PemBlock* found = nullptr;
  for (const PemBlock& block : *blocks) {
    if (block.type == PEM_STRING_PKCS8 ||
        (isPrivateKeyType(block.type) && block.header.find("ENCRYPTED") != std::string::npos)) {
      return Status::Error(path + ": encrypted private keys are not supported");
    }
    if (block.type == "OPENSSH PRIVATE KEY") {
      return Status::Error("no private key in " + path +
                           ": it holds an OpenSSH one, and -key takes PEM (PKCS #1, SEC 1 or "
                           "PKCS #8)");
    }
    if (!isPrivateKeyType(block.type)) continue;
    if (found != nullptr) return Status::Error(path + " holds more than one private key");
    found = &block;
  }
  if (found == nullptr) {
    return Status::Error("no private key in " + path +
                         " (a PEM \"PRIVATE KEY\", \"RSA PRIVATE KEY\" or \"EC PRIVATE KEY\" "
                         "block)");
  }
  const auto* data = reinterpret_cast<const unsigned char*>(found->der.data());
  ERR_clear_error();
  Key key(d2i_AutoPrivateKey(nullptr, &data, static_cast<long>(found->der.size())));
  if (key == nullptr) {
    return Status::Error(
        platform::openssl::TakeError("the private key in " + path + " does not parse"));
  }
  return key;
}

// "2026-01-02 11:00:00 UTC".
std::string formatTime(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "an invalid time";
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

Status checkValidity(const std::string& path, X509* certificate,
                     std::chrono::system_clock::time_point now) {
  std::time_t at = std::chrono::system_clock::to_time_t(now);
  const ASN1_TIME* not_before = X509_get0_notBefore(certificate);
  const ASN1_TIME* not_after = X509_get0_notAfter(certificate);
  const int started = X509_cmp_time(not_before, &at);
  const int ended = X509_cmp_time(not_after, &at);
  ERR_clear_error();
  if (started == 0 || ended == 0) {
    return Status::Error("the certificate in " + path + " has an invalid validity time");
  }
  if (ended < 0) {
    return Status::Error("the certificate in " + path + " has expired: it was valid until " +
                         formatTime(not_after));
  }
  if (started > 0) {
    return Status::Error("the certificate in " + path + " is not valid yet: it is valid from " +
                         formatTime(not_before));
  }
  return platform::OkStatus();
}

// The smallest key, in bits, that each security level takes (OpenSSL's
// SSL_CTX_set_security_level), for RSA and for elliptic curves.
int smallestKeyBits(int level, bool elliptic) {
  static constexpr int kRsa[] = {0, 1024, 2048, 3072, 7680, 15360};
  static constexpr int kElliptic[] = {0, 160, 224, 256, 384, 512};
  if (level < 0) level = 0;
  if (level > 5) level = 5;
  return elliptic ? kElliptic[level] : kRsa[level];
}

std::string keyTypeName(const EVP_PKEY* key) {
  switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA:
      return "RSA";
    case EVP_PKEY_EC:
      return "EC";
    default: {
      const char* name = EVP_PKEY_get0_type_name(key);
      return name != nullptr ? name : "unknown";
    }
  }
}

// Puts the certificate, its chain and the key through the TLS library's own
// checks, as the handshake will.
Status checkWithTlsLibrary(const std::string& certificate_path, const std::string& key_path,
                           const std::vector<Certificate>& certificates, EVP_PKEY* key) {
  ERR_clear_error();
  SslContext context(SSL_CTX_new(TLS_client_method()));
  if (context == nullptr) {
    return Status::Error(platform::openssl::TakeError("cannot make a TLS context"));
  }
  X509* leaf = certificates.front().get();
  if (SSL_CTX_use_certificate(context.get(), leaf) != 1) {
    const unsigned long error = ERR_peek_last_error();
    if (ERR_GET_LIB(error) == ERR_LIB_SSL && ERR_GET_REASON(error) == SSL_R_EE_KEY_TOO_SMALL) {
      ERR_clear_error();
      EVP_PKEY* public_key = X509_get0_pubkey(leaf);
      const bool elliptic = EVP_PKEY_get_base_id(public_key) == EVP_PKEY_EC;
      const int level = SSL_CTX_get_security_level(context.get());
      return Status::Error("the key of " + certificate_path +
                           " is too small for a client certificate: " + keyTypeName(public_key) +
                           " of " + std::to_string(EVP_PKEY_get_bits(public_key)) +
                           " bits, where the TLS library's security level " +
                           std::to_string(level) + " asks for " +
                           std::to_string(smallestKeyBits(level, elliptic)) + " bits or more");
    }
    return Status::Error(
        platform::openssl::TakeError("the TLS library refuses the certificate in " +
                                     certificate_path));
  }
  for (size_t i = 1; i < certificates.size(); ++i) {
    if (SSL_CTX_add1_chain_cert(context.get(), certificates[i].get()) != 1) {
      return Status::Error(platform::openssl::TakeError(
          "the TLS library refuses certificate " + std::to_string(i + 1) + " in " +
          certificate_path));
    }
  }
  if (SSL_CTX_use_PrivateKey(context.get(), key) != 1 ||
      SSL_CTX_check_private_key(context.get()) != 1) {
    return Status::Error(
        platform::openssl::TakeError("the TLS library refuses the private key in " + key_path));
  }
  return platform::OkStatus();
}

Result<std::string> bioText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  if (length <= 0 || data == nullptr) return Status::OutOfMemory();
  return std::string(data, static_cast<size_t>(length));
}

}  // namespace

Result<ClientCertificate> LoadClientCertificate(const std::string& certificate_path,
                                                const std::string& key_path,
                                                std::chrono::system_clock::time_point now) {
  Result<std::vector<Certificate>> certificates = readCertificates(certificate_path);
  if (!certificates.ok()) return certificates.status();
  Result<Key> key = readKey(key_path);
  if (!key.ok()) return key.status();

  X509* leaf = certificates->front().get();
  if (EVP_PKEY_eq(X509_get0_pubkey(leaf), key->get()) != 1) {
    ERR_clear_error();
    return Status::Error("the private key in " + key_path +
                         " does not belong to the certificate in " + certificate_path);
  }
  RETURN_IF_ERROR(checkValidity(certificate_path, leaf, now));
  RETURN_IF_ERROR(checkWithTlsLibrary(certificate_path, key_path, *certificates, key->get()));

  Bio certificate_text(BIO_new(BIO_s_mem()));
  Bio key_text(BIO_new(BIO_s_secmem()));
  if (certificate_text == nullptr || key_text == nullptr) return Status::OutOfMemory();
  for (const Certificate& certificate : *certificates) {
    if (PEM_write_bio_X509(certificate_text.get(), certificate.get()) != 1) {
      return Status::Error(platform::openssl::TakeError("cannot encode " + certificate_path));
    }
  }
  if (PEM_write_bio_PrivateKey(key_text.get(), key->get(), nullptr, nullptr, 0, nullptr, nullptr) !=
      1) {
    return Status::Error(platform::openssl::TakeError("cannot encode " + key_path));
  }
  ClientCertificate result;
  Result<std::string> certificate_pem = bioText(certificate_text.get());
  if (!certificate_pem.ok()) return certificate_pem.status();
  Result<std::string> key_pem = bioText(key_text.get());
  if (!key_pem.ok()) return key_pem.status();
  result.certificate_pem = std::move(*certificate_pem);
  result.key_pem = std::move(*key_pem);
  return result;
}

}  // namespace tarvik
