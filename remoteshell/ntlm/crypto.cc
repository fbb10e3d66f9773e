#include "remoteshell/ntlm/crypto.h"

#include <openssl/err.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rand.h>

#include <algorithm>
#include <string>

#include "platform/openssl/openssl.h"

namespace remoteshell::ntlm {
namespace {

using platform::Result;
using platform::Status;
using platform::openssl::TakeError;

}  // namespace

// The half-built object sits in a unique_ptr, so an early return runs the destructor, which
// releases whatever exists by then. The search path has to be set before the providers are loaded,
// and the providers loaded before the fetches, because MD4 and RC4 can be fetched only once the
// legacy provider is in this context.
Result<std::unique_ptr<NtlmCrypto>> NtlmCrypto::Create(std::string_view module_dir) {
  std::unique_ptr<NtlmCrypto> crypto(new NtlmCrypto());
  crypto->context_ = OSSL_LIB_CTX_new();
  if (crypto->context_ == nullptr) {
    return Status::Error(TakeError("cannot create an OpenSSL library context"));
  }
  if (!module_dir.empty()) {
    // OpenSSL wants a null-terminated string, which a string_view does not promise, hence the
    // copy.
    const std::string dir(module_dir);
    if (OSSL_PROVIDER_set_default_search_path(crypto->context_, dir.c_str()) != 1) {
      return Status::Error(TakeError("cannot set the OpenSSL module directory"));
    }
  }
  // Once a context has a provider loaded by hand, OpenSSL no longer falls back to the default
  // provider by itself. With legacy alone, MD5 and HMAC would not be found, so both are loaded.
  crypto->default_provider_ = OSSL_PROVIDER_load(crypto->context_, "default");
  if (crypto->default_provider_ == nullptr) {
    // OpenSSL's error queue belongs to the thread. The returned message is fixed text, so the
    // queued entries are dropped here; otherwise a later, unrelated call on this thread could
    // report them.
    ERR_clear_error();
    return Status::Error("NTLM needs the OpenSSL default provider, which could not be loaded");
  }
  crypto->legacy_provider_ = OSSL_PROVIDER_load(crypto->context_, "legacy");
  if (crypto->legacy_provider_ == nullptr) {
    ERR_clear_error();
    return Status::Error(
        "NTLM needs the OpenSSL legacy provider (MD4, RC4), which could not be loaded");
  }
  // A null property query accepts the algorithm from either loaded provider. The object owns each
  // fetched handle until the destructor frees it.
  crypto->md4_ = EVP_MD_fetch(crypto->context_, "MD4", nullptr);
  crypto->md5_ = EVP_MD_fetch(crypto->context_, "MD5", nullptr);
  crypto->rc4_ = EVP_CIPHER_fetch(crypto->context_, "RC4", nullptr);
  crypto->hmac_ = EVP_MAC_fetch(crypto->context_, "HMAC", nullptr);
  if (crypto->md4_ == nullptr || crypto->md5_ == nullptr || crypto->rc4_ == nullptr ||
      crypto->hmac_ == nullptr) {
    return Status::Error(TakeError("OpenSSL lacks MD4, MD5, HMAC or RC4"));
  }
  return crypto;
}

Result<const NtlmCrypto*> NtlmCrypto::Shared() {
  // Created once, kept until exit; a function-local static is initialised
  // under the compiler's own lock.
  static const Result<std::unique_ptr<NtlmCrypto>> shared = Create();
  // A failed creation stays in the static as well, so later calls return the same error and do not
  // try to load the providers again.
  if (!shared.ok()) return shared.status();
  // The caller borrows this pointer and must not delete it; the static keeps ownership.
  return static_cast<const NtlmCrypto*>(shared->get());
}

// Releases in reverse order of creation: handles, then providers, then the context they live in.
// The object may be only partly filled when Create fails; the other free functions accept null,
// and the providers are tested first.
NtlmCrypto::~NtlmCrypto() {
  EVP_MAC_free(hmac_);
  EVP_CIPHER_free(rc4_);
  EVP_MD_free(md5_);
  EVP_MD_free(md4_);
  if (legacy_provider_ != nullptr) OSSL_PROVIDER_unload(legacy_provider_);
  if (default_provider_ != nullptr) OSSL_PROVIDER_unload(default_provider_);
  OSSL_LIB_CTX_free(context_);
}

Result<std::string> NtlmCrypto::digest(const EVP_MD* md, std::string_view data) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), out, &length, md, nullptr) != 1) {
    return Status::Error(TakeError("digest failed"));
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

Result<std::string> NtlmCrypto::Md4(std::string_view data) const { return digest(md4_, data); }

Result<std::string> NtlmCrypto::Md5(std::string_view data) const { return digest(md5_, data); }

// The one-shot form looks up HMAC and MD5 by name in our context on each call and does not go
// through hmac_. The result is 16 bytes.
Result<std::string> NtlmCrypto::HmacMd5(std::string_view key, std::string_view data) const {
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t length = 0;
  if (EVP_Q_mac(context_, "HMAC", nullptr, "MD5", nullptr, key.data(), key.size(),
                reinterpret_cast<const unsigned char*>(data.data()), data.size(), out,
                sizeof out, &length) == nullptr) {
    return Status::Error(TakeError("HMAC-MD5 failed"));
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

// Feeds both pieces into one running MAC, which saves building a joined copy. "ab" and "c" give
// the same result as the two-argument form with "abc", so the split point leaves no trace in the
// MAC.
Result<std::string> NtlmCrypto::HmacMd5(std::string_view key, std::string_view first,
                                       std::string_view second) const {
  platform::openssl::Owned<EVP_MAC_CTX, EVP_MAC_CTX_free> ctx(EVP_MAC_CTX_new(hmac_));
  // A writable array, because the parameter constructor takes a non-const char pointer. The length
  // 0 passed with it makes OpenSSL measure the string itself.
  char digest[] = "MD5";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_end()};
  unsigned char out[EVP_MAX_MD_SIZE];
  size_t length = 0;
  // The || chain keeps the calls in order and stops at the first failure: no init without a
  // context, no update without an init, no result from an incomplete MAC.
  if (ctx == nullptr ||
      EVP_MAC_init(ctx.get(), reinterpret_cast<const unsigned char*>(key.data()), key.size(),
                   params) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(first.data()),
                     first.size()) != 1 ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(second.data()),
                     second.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out, &length, sizeof out) != 1) {
    return Status::Error(TakeError("HMAC-MD5 failed"));
  }
  return std::string(reinterpret_cast<const char*>(out), length);
}

// The key length is never passed to OpenSSL, whose RC4 reads 16 bytes by default. A shorter key
// would be read past its end, so the size is checked before anything is allocated.
Result<std::unique_ptr<Rc4Stream>> NtlmCrypto::NewRc4Stream(std::string_view key) const {
  if (key.size() != 16) return Status::Error("RC4 key must be 16 bytes");
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) return Status::Error(TakeError("RC4 set-up failed"));
  // The stream takes ownership of ctx before the key is set, so a failed init below still frees
  // it.
  std::unique_ptr<Rc4Stream> stream(new Rc4Stream(ctx));
  // RC4 XORs a key stream into the data, so the encrypt direction serves for decrypting too. It
  // has no IV, hence the null.
  if (EVP_EncryptInit_ex2(ctx, rc4_, reinterpret_cast<const unsigned char*>(key.data()), nullptr,
                          nullptr) != 1) {
    return Status::Error(TakeError("RC4 set-up failed"));
  }
  return stream;
}

Rc4Stream::~Rc4Stream() { EVP_CIPHER_CTX_free(context_); }

// On an error, pieces already processed stay changed and the key stream has moved on, so neither
// the data nor the stream can be used to try again. A size of 0 succeeds and leaves the stream
// where it was.
Status Rc4Stream::Apply(char* data, size_t size) {
  // In place, in pieces that an int counts.
  constexpr size_t kPiece = size_t{1} << 30;
  auto* bytes = reinterpret_cast<unsigned char*>(data);
  while (size > 0) {
    // For example, 2^31 + 5 bytes go through as 2^30, 2^30 and 5. The cipher context carries the
    // key stream across the cuts, so the result does not depend on them.
    const size_t piece = std::min(size, kPiece);
    int length = 0;
    // Input and output are the same pointer, an overlap that OpenSSL permits. A stream cipher
    // returns as many bytes as it takes, so another count is treated as a failure.
    if (EVP_EncryptUpdate(context_, bytes, &length, bytes, static_cast<int>(piece)) != 1 ||
        static_cast<size_t>(length) != piece) {
      return Status::Error(TakeError("RC4 failed"));
    }
    bytes += piece;
    size -= piece;
  }
  return platform::OkStatus();
}

// Each call starts the key stream afresh from the key, so two calls with one key use the same
// stream bytes. Messages that must continue one stream need NewRc4Stream.
Result<std::string> NtlmCrypto::Rc4(std::string_view key, std::string_view data) const {
  if (key.size() != 16) return Status::Error("RC4 key must be 16 bytes");
  platform::openssl::Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free> ctx(EVP_CIPHER_CTX_new());
  if (ctx == nullptr ||
      EVP_EncryptInit_ex2(ctx.get(), rc4_, reinterpret_cast<const unsigned char*>(key.data()),
                          nullptr, nullptr) != 1) {
    return Status::Error(TakeError("RC4 set-up failed"));
  }
  // The 16 extra bytes are slack for the cipher calls; the resize at the end cuts the string back
  // to what was written.
  std::string out(data.size() + 16, '\0');
  int length = 0;
  int final_length = 0;
  if (EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &length,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + length,
                          &final_length) != 1) {
    return Status::Error(TakeError("RC4 failed"));
  }
  out.resize(static_cast<size_t>(length + final_length));
  return out;
}

// A count of 0 returns an empty string without asking OpenSSL. Other counts draw on the random
// generator of our own context.
Result<std::string> NtlmCrypto::RandomBytes(size_t count) const {
  std::string out(count, '\0');
  if (count > 0 &&
      RAND_bytes_ex(context_, reinterpret_cast<unsigned char*>(out.data()), count, 0) != 1) {
    return Status::Error(TakeError("no random bytes"));
  }
  return out;
}

}  // namespace remoteshell::ntlm
