// A fixture for the NTLM tests of what is computed with its digests and
// ciphers: crypto_ is the process's shared NtlmCrypto. Without OpenSSL's
// legacy provider such a test fails at its set-up.
#ifndef REMOTESHELL_NTLM_CRYPTO_FIXTURE_H_
#define REMOTESHELL_NTLM_CRYPTO_FIXTURE_H_

#include <gtest/gtest.h>

#include "remoteshell/ntlm/crypto.h"

namespace remoteshell::ntlm::testing {

class CryptoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto shared = NtlmCrypto::Shared();
    ASSERT_TRUE(shared.ok()) << shared.message();
    crypto_ = *shared;
  }

  const NtlmCrypto* crypto_ = nullptr;
};

}  // namespace remoteshell::ntlm::testing

#endif  // REMOTESHELL_NTLM_CRYPTO_FIXTURE_H_
