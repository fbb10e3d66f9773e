// NtlmCrypto: the hash, MAC and cipher primitives that NTLM needs (MD4, MD5,
// HMAC-MD5, RC4, random bytes), taken from OpenSSL in a library context of
// our own. MD4 and RC4 live in OpenSSL's legacy provider; it is loaded into
// that private context only, so the process-wide OpenSSL defaults (used by
// TLS) stay as they are.
//
// Thread safety: a created NtlmCrypto is immutable; its methods may be called
// from several threads at once. Shared() is safe to call concurrently.
#ifndef REMOTESHELL_NTLM_CRYPTO_H_
#define REMOTESHELL_NTLM_CRYPTO_H_

#include <memory>
#include <string>
#include <string_view>

#include "platform/status/status.h"

typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;
typedef struct ossl_provider_st OSSL_PROVIDER;
typedef struct evp_md_st EVP_MD;
typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_mac_st EVP_MAC;

namespace remoteshell::ntlm {

// A running RC4 key stream: each Apply goes on where the last one ended.
// One thread at a time.
class Rc4Stream {
 public:
  Rc4Stream(const Rc4Stream&) = delete;
  Rc4Stream& operator=(const Rc4Stream&) = delete;
  ~Rc4Stream();

  // XORs the next `size` bytes of the key stream into `data`.
  platform::Status Apply(char* data, size_t size);

 private:
  friend class NtlmCrypto;
  explicit Rc4Stream(EVP_CIPHER_CTX* context) : context_(context) {}
  EVP_CIPHER_CTX* context_;
};

class NtlmCrypto {
 public:
  // Loads the default and legacy providers into a new library context. With
  // a non-empty `module_dir` the providers are searched there instead of in
  // OpenSSL's configured module directory. Fails with a message naming the
  // missing provider.
  static platform::Result<std::unique_ptr<NtlmCrypto>> Create(std::string_view module_dir = {});

  // One instance for the whole program, created on first use; the error of
  // that creation is returned on every call when it failed.
  static platform::Result<const NtlmCrypto*> Shared();

  NtlmCrypto(const NtlmCrypto&) = delete;
  NtlmCrypto& operator=(const NtlmCrypto&) = delete;
  ~NtlmCrypto();

  platform::Result<std::string> Md4(std::string_view data) const;
  platform::Result<std::string> Md5(std::string_view data) const;
  platform::Result<std::string> HmacMd5(std::string_view key, std::string_view data) const;
  // HMAC-MD5 of `first` followed by `second`.
  platform::Result<std::string> HmacMd5(std::string_view key, std::string_view first,
                                        std::string_view second) const;
  // RC4 keystream applied to `data` under a 16-byte `key`.
  platform::Result<std::string> Rc4(std::string_view key, std::string_view data) const;
  // An RC4 key stream under a 16-byte `key`, kept from message to message.
  platform::Result<std::unique_ptr<Rc4Stream>> NewRc4Stream(std::string_view key) const;
  platform::Result<std::string> RandomBytes(size_t count) const;

 private:
  NtlmCrypto() = default;
  platform::Result<std::string> digest(const EVP_MD* md, std::string_view data) const;

  OSSL_LIB_CTX* context_ = nullptr;
  OSSL_PROVIDER* default_provider_ = nullptr;
  OSSL_PROVIDER* legacy_provider_ = nullptr;
  EVP_MD* md4_ = nullptr;
  EVP_MD* md5_ = nullptr;
  EVP_CIPHER* rc4_ = nullptr;
  EVP_MAC* hmac_ = nullptr;
};

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_CRYPTO_H_
