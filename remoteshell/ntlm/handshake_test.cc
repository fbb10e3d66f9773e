#include "remoteshell/ntlm/handshake.h"

#include <gtest/gtest.h>

#include "remoteshell/ntlm/crypto_fixture.h"
#include "remoteshell/ntlm/messages.h"
#include "remoteshell/ntlm/test_vectors.h"
#include "remoteshell/ntlm/text.h"
#include "remoteshell/ntlm/v2.h"

namespace remoteshell::ntlm {
namespace {

using testing::Hex;
using testing::Unhex;

TEST(NtlmHandshake, SplitsTheDomainAtTheFirstBackslash) {
  // A leading backslash gives an empty domain, just like no backslash at all. Later backslashes
  // stay in the user, and an @ does not split the name.
  struct Case {
    const char* name;
    const char* domain;
    const char* user;
  } cases[] = {
      {"user", "", "user"},
      {"DOM\\user", "DOM", "user"},
      {"DOM\\sub\\user", "DOM", "sub\\user"},
      {"\\user", "", "user"},
      {"DOM\\", "DOM", ""},
      {"user@dom.example", "", "user@dom.example"},
  };
  for (const Case& c : cases) {
    Credentials credentials = SplitUserName(c.name, "pw");
    EXPECT_EQ(credentials.domain, c.domain) << c.name;
    EXPECT_EQ(credentials.user, c.user) << c.name;
    EXPECT_EQ(credentials.password, "pw");
  }
}

// Reads the security buffer at `at` of an AUTHENTICATE message.
std::string field(const std::string& message, size_t at) {
  auto get16 = [&](size_t i) {
    return static_cast<size_t>(static_cast<uint8_t>(message[i]) |
                               static_cast<uint8_t>(message[i + 1]) << 8);
  };
  const size_t length = get16(at);
  const size_t offset = get16(at + 4) | get16(at + 6) << 16;
  return message.substr(offset, length);
}

using NtlmHandshakeTest = testing::CryptoTest;

// The example's challenge answered with the example's random values: the
// response proves the password over the target info with MsvAvFlags added,
// the session key travels under RC4 and the MIC covers all three messages.
TEST_F(NtlmHandshakeTest, AnswersTheExampleChallenge) {
  const Credentials credentials = SplitUserName("Domain\\User", "Password");
  const std::string negotiate = NegotiateMessage(credentials);
  const std::string challenge = Unhex(testing::kChallengeMessage);
  HandshakeInputs inputs;
  inputs.client_challenge = Unhex(testing::kClientChallenge);
  inputs.exported_session_key = Unhex(testing::kRandomSessionKey);
  inputs.now = 0;
  auto message = AnswerChallenge(*crypto_, credentials, negotiate, challenge, inputs);
  ASSERT_TRUE(message.ok()) << message.message();

  const std::string target_info = Unhex(testing::kTargetInfo);
  NtlmV2Input v2{"User",
                 "Domain",
                 "Password",
                 Unhex(testing::kServerChallenge),
                 inputs.client_challenge,
                 0,
                 target_info.substr(0, target_info.size() - 4) + Unhex("0600040002000000") +
                     Unhex("00000000")};
  auto expected = ComputeNtlmV2(*crypto_, v2);
  ASSERT_TRUE(expected.ok());

  EXPECT_EQ(field(*message, 12), expected->lm_challenge_response);  // no service time: LMv2
  EXPECT_EQ(field(*message, 20), expected->nt_challenge_response);
  EXPECT_EQ(field(*message, 28), Utf16le("Domain"));
  EXPECT_EQ(field(*message, 36), Utf16le("User"));
  auto encrypted = crypto_->Rc4(expected->session_base_key, inputs.exported_session_key);
  EXPECT_EQ(field(*message, 52), *encrypted);
  // The example's flags minus OEM and the service-only bits.
  EXPECT_EQ(Hex(message->substr(60, 4)), "318208e2");

  std::string zeroed = *message;
  zeroed.replace(kMicOffset, kMicSize, std::string(kMicSize, '\0'));
  auto mic = crypto_->HmacMd5(inputs.exported_session_key, negotiate + challenge + zeroed);
  EXPECT_EQ(Hex(message->substr(kMicOffset, kMicSize)), Hex(*mic));
}

// A CHALLENGE with no target name and `info` as its target info.
std::string challengeWith(std::string_view flags_hex, std::string_view info) {
  std::string length = {static_cast<char>(info.size() & 0xFF), static_cast<char>(info.size() >> 8)};
  return Unhex("4e544c4d53535000020000000000000030000000") + Unhex(flags_hex) +
         Unhex(testing::kServerChallenge) + std::string(8, '\0') + length + length +
         Unhex("30000000") + std::string(info);
}

TEST_F(NtlmHandshakeTest, UsesTheServiceTimestampAndDropsLmv2) {
  // A timestamp and a flags pair of the service's own.
  const std::string challenge =
      challengeWith("01028a00", Unhex("07000800010203040506070806000400010000000000"
                                      "0000"));
  HandshakeInputs inputs;
  inputs.client_challenge = Unhex(testing::kClientChallenge);
  inputs.now = 42;
  auto message = AnswerChallenge(*crypto_, SplitUserName("u", "p"), "", challenge, inputs);
  ASSERT_TRUE(message.ok()) << message.message();
  EXPECT_EQ(field(*message, 12), std::string(24, '\0'));
  EXPECT_EQ(field(*message, 52), "");  // no key exchange offered
  const std::string blob = field(*message, 20).substr(16);
  EXPECT_EQ(Hex(blob.substr(8, 8)), "0102030405060708");
  // The service's flags pair gains the MIC bit in place.
  EXPECT_EQ(Hex(blob.substr(28)), "07000800010203040506070806000400030000000000000000000000");
}

TEST_F(NtlmHandshakeTest, WithoutServiceTimestampTakesTheClock) {
  HandshakeInputs inputs;
  inputs.now = 0x1122334455667788ULL;
  auto message = AnswerChallenge(*crypto_, SplitUserName("u", "p"), "",
                                 challengeWith("01028a00", Unhex("00000000")), inputs);
  ASSERT_TRUE(message.ok()) << message.message();
  EXPECT_EQ(Hex(field(*message, 20).substr(24, 8)), "8877665544332211");
  EXPECT_EQ(field(*message, 12).size(), 24u);
  EXPECT_NE(field(*message, 12), std::string(24, '\0'));
  // A real clock reads after 2020 in FILETIME units.
  EXPECT_GT(FileTimeNow(), 132223104000000000ULL);
}

// Key exchange without SIGN or SEAL: no key of our own travels, and the MIC
// is made with the key exchange key, which is what the service expects.
TEST_F(NtlmHandshakeTest, KeyExchangeWithoutSessionSecurityKeepsTheBaseKey) {
  for (const char* flags : {"01028ac0" /* KEY_EXCH, no SIGN/SEAL */, "31028ac0"}) {
    SCOPED_TRACE(flags);
    const std::string challenge = challengeWith(flags, Unhex("00000000"));
    HandshakeInputs inputs;
    inputs.exported_session_key = std::string(16, '\x55');
    auto answer = Authenticate(*crypto_, SplitUserName("u", "p"), "n", challenge, inputs);
    ASSERT_TRUE(answer.ok()) << answer.message();
    const bool session_security = flags[0] == '3';
    EXPECT_EQ(field(answer->message, 52).size(), session_security ? 16u : 0u);
    EXPECT_EQ(answer->exported_session_key == inputs.exported_session_key, session_security);
    std::string zeroed = answer->message;
    zeroed.replace(kMicOffset, kMicSize, std::string(kMicSize, '\0'));
    EXPECT_EQ(answer->message.substr(kMicOffset, kMicSize),
              *crypto_->HmacMd5(answer->exported_session_key, "n" + challenge + zeroed));
  }
}

TEST_F(NtlmHandshakeTest, CarriesChannelBindingsAndTargetName) {
  HandshakeInputs inputs;
  inputs.channel_bindings = std::string(16, '\xcb');
  inputs.target_name = "HTTP/h";
  auto message = AnswerChallenge(*crypto_, SplitUserName("u", "p"), "",
                                 challengeWith("01028a00", Unhex("00000000")), inputs);
  ASSERT_TRUE(message.ok()) << message.message();
  const std::string pairs = field(*message, 20).substr(16 + 28);
  EXPECT_EQ(Hex(pairs),
            "0600040002000000"
            "0a001000" +
                Hex(inputs.channel_bindings) + "09000c00" + Hex(Utf16le("HTTP/h")) +
                "00000000"
                "00000000");
  inputs.channel_bindings = "short";
  EXPECT_EQ(AnswerChallenge(*crypto_, SplitUserName("u", "p"), "",
                            challengeWith("01028a00", Unhex("00000000")), inputs)
                .message(),
            "NTLM: a channel bindings hash is 16 bytes");
}

TEST_F(NtlmHandshakeTest, RefusesUnusableChallenges) {
  std::string no_unicode = Unhex(testing::kChallengeMessage);
  no_unicode[20] = '\x32';
  const std::string bad_info = challengeWith("01028a00", Unhex("07000300aabbcc00000000"));
  const std::string bad_pairs = challengeWith("01028a00", Unhex("0200ff00aabb"));
  struct Case {
    std::string name;
    std::string challenge;
    std::string message;
  } cases[] = {
      {"garbage", "garbage", "NTLM challenge: not an NTLM message"},
      {"no unicode", no_unicode, "NTLM challenge: the service offers no NTLM with Unicode"},
      {"bad timestamp", bad_info, "NTLM challenge: bad timestamp"},
      {"truncated pairs", bad_pairs, "NTLM target info is truncated"},
  };
  for (const Case& c : cases) {
    auto message = AnswerChallenge(*crypto_, SplitUserName("u", "p"), "", c.challenge);
    ASSERT_FALSE(message.ok()) << c.name;
    EXPECT_EQ(message.message(), c.message) << c.name;
  }
}

}  // namespace
}  // namespace remoteshell::ntlm
