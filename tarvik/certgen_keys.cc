#include "tarvik/certgen_keys.h"

#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>

#include "tarvik/certgen_types.h"

namespace tarvik {
namespace {

const char* curveName(int sz_t) {
  switch (sz_t) {
    case P224: return "P-224";
    case P256: return "P-256";
    case P384: return "P-384";
    case P521: return "P-521";
    default: return nullptr;
  }
}

// The null test must come before the id is read. An RSA-PSS key has a base id of its own, so it is
// refused here.
bool isRsaOrEc(const EVP_PKEY* key) {
  if (key == nullptr) return false;
  int id = EVP_PKEY_get_base_id(key);
  return id == EVP_PKEY_RSA || id == EVP_PKEY_EC;
}

// The key's own structure (RSAPrivateKey or ECPrivateKey) in DER.
platform::Result<std::string> keyStructureDer(const EVP_PKEY* key) {
  // "type-specific" asks for the algorithm's own structure instead of PKCS #8. A context can exist
  // without any matching encoder, hence the separate count test below.
  platform::openssl::Owned<OSSL_ENCODER_CTX, OSSL_ENCODER_CTX_free> ctx(OSSL_ENCODER_CTX_new_for_pkey(
      key, EVP_PKEY_KEYPAIR, "DER", "type-specific", nullptr));
  // A null pointer makes the encoder allocate the buffer, which this function then has to free.
  unsigned char* data = nullptr;
  std::size_t length = 0;
  if (ctx == nullptr || OSSL_ENCODER_CTX_get_num_encoders(ctx.get()) == 0 ||
      OSSL_ENCODER_to_data(ctx.get(), &data, &length) != 1) {
    return platform::Status::Error(platform::openssl::TakeError("no encoder for the key"));
  }
  std::string der(reinterpret_cast<const char*>(data), length);
  OPENSSL_clear_free(data, length);
  return der;
}

}  // namespace

platform::Result<Pkey> genKeyRsa(int bits) {
  if (bits <= 0) return platform::Status::Error("invalid RSA key size");
  // The key size is read as a variadic size_t, so the cast is required; the check above keeps a
  // negative value from becoming a huge size.
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits)));
  if (key == nullptr) return platform::Status::Error(platform::openssl::TakeError("RSA key generation failed"));
  return key;
}

platform::Result<Pkey> genKeyEcdsa(int sz_t) {
  const char* curve = curveName(sz_t);
  if (curve == nullptr) {
    return platform::Status::Error("Can't generate private key, please specify a format");
  }
  Pkey key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
  if (key == nullptr) return platform::Status::Error(platform::openssl::TakeError("EC key generation failed"));
  return key;
}

Pkey getPublicKey(const EVP_PKEY* p) {
  if (!isRsaOrEc(p)) return nullptr;
  // Encoding to SubjectPublicKeyInfo and decoding again leaves the private part behind.
  unsigned char* der = nullptr;
  int length = i2d_PUBKEY(p, &der);
  if (length <= 0) {
    ERR_clear_error();
    return nullptr;
  }
  // d2i_PUBKEY advances its pointer, so a copy is passed and der still frees the whole buffer.
  const unsigned char* cursor = der;
  Pkey pub(d2i_PUBKEY(nullptr, &cursor, length));
  OPENSSL_free(der);
  if (pub == nullptr) ERR_clear_error();
  return pub;
}

platform::Result<std::string> exportPrivKeyToPem(const EVP_PKEY* key) {
  if (!isRsaOrEc(key)) return platform::Status::Error("The private key is not RSA or ECDSA");
  bool rsa = EVP_PKEY_get_base_id(key) == EVP_PKEY_RSA;
  platform::Result<std::string> der = keyStructureDer(key);
  if (!der.ok()) {
    return platform::Status::Error(rsa ? "Unable to export rsa private key"
                                       : "Unable to export ecdsa private key");
  }
  platform::Result<std::string> pem = PemEncode(rsa ? "RSA PRIVATE KEY" : "EC PRIVATE KEY", *der);
  OPENSSL_cleanse(der->data(), der->size());
  return pem;
}

platform::Result<std::string> PemEncode(const char* type, const std::string& der) {
  platform::openssl::Owned<BIO, BIO_free> bio(BIO_new(BIO_s_mem()));
  if (bio == nullptr ||
      PEM_write_bio(bio.get(), type, "", reinterpret_cast<const unsigned char*>(der.data()),
                    static_cast<long>(der.size())) <= 0) {
    return platform::Status::Error(platform::openssl::TakeError("PEM encoding failed"));
  }
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  std::string pem(data, static_cast<std::size_t>(length));
  // The memory BIO may hold key material; wipe it before it is freed.
  OPENSSL_cleanse(data, static_cast<std::size_t>(length));
  return pem;
}

}  // namespace tarvik
