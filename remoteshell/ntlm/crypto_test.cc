#include "remoteshell/ntlm/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "remoteshell/ntlm/crypto_fixture.h"
#include "remoteshell/ntlm/test_vectors.h"

namespace remoteshell::ntlm {
namespace {

using testing::Hex;
using NtlmCryptoTest = testing::CryptoTest;

TEST_F(NtlmCryptoTest, KnownDigestsAndMac) {
  // RFC 1320, RFC 1321 and RFC 2104 examples.
  EXPECT_EQ(Hex(*crypto_->Md4("abc")), "a448017aaf21d8525fc10ae87aa6729d");
  EXPECT_EQ(Hex(*crypto_->Md5("abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Hex(*crypto_->HmacMd5("Jefe", "what do ya want for nothing?")),
            "750c783e6ab0b503eaa86e310a5db738");
  EXPECT_EQ(crypto_->RandomBytes(16)->size(), 16u);
}

TEST_F(NtlmCryptoTest, Rc4IsItsOwnInverse) {
  const std::string key(16, 'k');
  auto once = crypto_->Rc4(key, "plain text");
  ASSERT_TRUE(once.ok()) << once.message();
  EXPECT_NE(*once, "plain text");
  EXPECT_EQ(*crypto_->Rc4(key, *once), "plain text");
  EXPECT_EQ(crypto_->Rc4("short", "x").message(), "RC4 key must be 16 bytes");
}

TEST(NtlmCrypto, MissingLegacyProviderIsAnError) {
  // The default provider is built into libcrypto and needs no module file, so the legacy provider
  // is the first to fail in an empty search path.
  auto crypto = NtlmCrypto::Create(BINARY_DIR "/no-such-module-dir");
  ASSERT_FALSE(crypto.ok());
  EXPECT_EQ(crypto.message(),
            "NTLM needs the OpenSSL legacy provider (MD4, RC4), which could not be loaded");
}

bool defaultContextHasMd4() {
  EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
  EVP_MD_free(md4);
  return md4 != nullptr;
}

TEST(NtlmCrypto, ProcessWideDefaultsStayAsTheyWere) {
  const bool before = defaultContextHasMd4();
  auto crypto = NtlmCrypto::Create();
  ASSERT_TRUE(crypto.ok()) << crypto.message();
  EXPECT_EQ(defaultContextHasMd4(), before);
}

}  // namespace
}  // namespace remoteshell::ntlm
