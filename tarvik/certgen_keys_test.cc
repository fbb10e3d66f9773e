/*
 * Checks which inputs key generation and export refuse, and that a public half really lacks the
 * private part. Keys are generated afresh in the tests, so the checks compare keys and messages,
 * not fixed bytes.
 */
#include "tarvik/certgen_keys.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tarvik/certgen.h"

namespace tarvik {
namespace {

TEST(CertgenKeysTest, EcdsaSelectorOutsideTheCurvesFails) {
  // 256 and 2048 are plausible sizes in bits, but the argument is a curve selector, so they fail
  // like -1 does.
  for (int selector : {-1, 4, 256, 2048}) {
    platform::Result<Pkey> key = genKeyEcdsa(selector);
    ASSERT_FALSE(key.ok()) << selector;
    EXPECT_EQ(key.message(), "Can't generate private key, please specify a format");
  }
}

TEST(CertgenKeysTest, PublicHalfOfRsaAndEcdsaOnly) {
  platform::Result<Pkey> rsa = genKeyRsa(1024);
  platform::Result<Pkey> ec = genKeyEcdsa(P384);
  ASSERT_TRUE(rsa.ok() && ec.ok());
  for (const Pkey* key : {&*rsa, &*ec}) {
    Pkey pub = getPublicKey(key->get());
    ASSERT_NE(pub, nullptr);
    // EVP_PKEY_eq compares public components, so a public half equals its full pair.
    EXPECT_EQ(EVP_PKEY_eq(pub.get(), key->get()), 1);
    // Only the public half: it cannot be written as a private key.
    EXPECT_FALSE(exportPrivKeyToPem(pub.get()).ok());
  }

  // Ed25519 is a valid key of a third kind: generation succeeds, and the refusals below come from
  // the base id test.
  Pkey other(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(getPublicKey(other.get()), nullptr);
  platform::Result<std::string> pem = exportPrivKeyToPem(other.get());
  ASSERT_FALSE(pem.ok());
  EXPECT_EQ(pem.message(), "The private key is not RSA or ECDSA");
  EXPECT_EQ(exportPrivKeyToPem(nullptr).message(), "The private key is not RSA or ECDSA");
}

}  // namespace
}  // namespace tarvik
