#include "remoteshell/ntlm/v2.h"

#include <gtest/gtest.h>

#include "remoteshell/ntlm/crypto_fixture.h"
#include "remoteshell/ntlm/test_vectors.h"

namespace remoteshell::ntlm {
namespace {

using testing::Hex;
using testing::Unhex;

using NtlmV2Test = testing::CryptoTest;

TEST_F(NtlmV2Test, NtOwfV2OfTheExample) {
  auto key = NTOWFv2(*crypto_, testing::kPassword, testing::kUser, testing::kDomain);
  ASSERT_TRUE(key.ok()) << key.message();
  EXPECT_EQ(Hex(*key), "0c868a403bfd7a93a3001ef22ef02e3f");
  // The user name is upper-cased, the domain is not.
  auto lower = NTOWFv2(*crypto_, testing::kPassword, "user", testing::kDomain);
  ASSERT_TRUE(lower.ok());
  EXPECT_EQ(*lower, *key);
  auto other_domain = NTOWFv2(*crypto_, testing::kPassword, testing::kUser, "DOMAIN");
  ASSERT_TRUE(other_domain.ok());
  EXPECT_NE(*other_domain, *key);
}

TEST_F(NtlmV2Test, ResponsesOfTheExample) {
  NtlmV2Input input;
  input.user = testing::kUser;
  input.domain = testing::kDomain;
  input.password = testing::kPassword;
  input.server_challenge = Unhex(testing::kServerChallenge);
  input.client_challenge = Unhex(testing::kClientChallenge);
  input.timestamp = 0;
  input.target_info = Unhex(testing::kTargetInfo);
  auto out = ComputeNtlmV2(*crypto_, input);
  ASSERT_TRUE(out.ok()) << out.message();

  EXPECT_EQ(Hex(out->response_key_nt), "0c868a403bfd7a93a3001ef22ef02e3f");
  EXPECT_EQ(Hex(out->nt_proof_str), "68cd0ab851e51c96aabc927bebef6a1c");
  EXPECT_EQ(Hex(out->session_base_key), "8de40ccadbc14a82f15cb0ad0de95ca3");
  EXPECT_EQ(Hex(out->lm_challenge_response), "86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa");
  EXPECT_EQ(Hex(out->nt_challenge_response),
            "68cd0ab851e51c96aabc927bebef6a1c"
            "01010000000000000000000000000000aaaaaaaaaaaaaaaa00000000" +
                std::string(testing::kTargetInfo) + "00000000");

  // The encrypted random session key of the example: RC4 under the key
  // exchange key, which for NTLMv2 is the session base key.
  auto encrypted = crypto_->Rc4(out->session_base_key, Unhex(testing::kRandomSessionKey));
  ASSERT_TRUE(encrypted.ok()) << encrypted.message();
  EXPECT_EQ(Hex(*encrypted), "c5dad2544fc9799094ce1ce90bc9d03e");
}

TEST_F(NtlmV2Test, RejectsChallengesOfTheWrongSize) {
  NtlmV2Input input;
  input.server_challenge = "short";
  input.client_challenge = std::string(8, 'a');
  auto out = ComputeNtlmV2(*crypto_, input);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.message(), "NTLM challenges must be 8 bytes");
}

}  // namespace
}  // namespace remoteshell::ntlm
