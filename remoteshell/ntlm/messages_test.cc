#include "remoteshell/ntlm/messages.h"

#include <gtest/gtest.h>

#include "remoteshell/ntlm/test_vectors.h"

namespace remoteshell::ntlm {
namespace {

using testing::Hex;
using testing::Unhex;

TEST(NtlmMessages, DecodesTheExampleChallenge) {
  auto challenge = DecodeChallenge(Unhex(testing::kChallengeMessage));
  ASSERT_TRUE(challenge.ok()) << challenge.message();
  EXPECT_EQ(challenge->flags, 0xe28a8233u);
  EXPECT_EQ(Hex(challenge->server_challenge), testing::kServerChallenge);
  EXPECT_EQ(Hex(challenge->target_info), testing::kTargetInfo);

  auto pairs = DecodeAvPairs(challenge->target_info);
  ASSERT_TRUE(pairs.ok()) << pairs.message();
  ASSERT_EQ(pairs->size(), 2u);
  EXPECT_EQ((*pairs)[0].id, kMsvAvNbDomainName);
  EXPECT_EQ((*pairs)[1].id, kMsvAvNbComputerName);
  EXPECT_EQ(EncodeAvPairs(*pairs), challenge->target_info);
}

TEST(NtlmMessages, HostileChallengesAreErrors) {
  const std::string good = Unhex(testing::kChallengeMessage);
  auto patched = [&](size_t at, std::string_view bytes) {
    std::string out = good;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  struct Case {
    std::string name;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"empty", "", "NTLM challenge: not an NTLM message"},
      {"short", good.substr(0, 31), "NTLM challenge: not an NTLM message"},
      {"signature", patched(0, "NTLMSSQ"), "NTLM challenge: not an NTLM message"},
      {"type", patched(8, "\x03"), "NTLM challenge: wrong message type"},
      {"name past end", patched(12, "\xff\x00"), "NTLM challenge: target name lies outside the message"},
      {"name offset huge", patched(16, "\xff\xff\xff\xff"),
       "NTLM challenge: target name lies outside the message"},
      {"info past end", patched(40, "\x25\x00"), "NTLM challenge: target info lies outside the message"},
      {"info offset huge", patched(44, "\xf0\xff\xff\xff"),
       "NTLM challenge: target info lies outside the message"},
  };
  for (const Case& c : cases) {
    auto challenge = DecodeChallenge(c.bytes);
    ASSERT_FALSE(challenge.ok()) << c.name;
    EXPECT_EQ(challenge.message(), c.message) << c.name;
  }
  // A message cut short before the target info fields has none.
  auto minimal = DecodeChallenge(good.substr(0, 40));
  ASSERT_FALSE(minimal.ok());  // its target name points past the end
  auto no_info = DecodeChallenge(patched(12, std::string(8, '\0')).substr(0, 40));
  ASSERT_TRUE(no_info.ok()) << no_info.message();
  EXPECT_EQ(no_info->target_info, "");
}

TEST(NtlmMessages, TruncatedAvPairsAreErrors) {
  // In order: no bytes at all, half a pair header, a pair claiming 12 bytes with 4 present, and a
  // complete empty pair with no end marker after it.
  const char* cases[] = {"", "0200", "02000c0044006f00", "02000000"};
  for (const char* hex : cases) {
    auto pairs = DecodeAvPairs(Unhex(hex));
    ASSERT_FALSE(pairs.ok()) << hex;
    EXPECT_EQ(pairs.message(), "NTLM target info is truncated") << hex;
  }
}

TEST(NtlmMessages, NegotiateCarriesTheDomain) {
  // The flags add up to 0x02001201, stored low byte first. The domain sits at 40 (0x28), right
  // after the header, and the empty workstation field points to 43 (0x2b).
  EXPECT_EQ(Hex(EncodeNegotiate(kNegotiateUnicode | kNegotiateNtlm, "DOM")),
            "4e544c4d5353500001000000"
            "01120002"                  // flags with OEM domain supplied and version
            "0300030028000000"          // domain
            "000000002b000000"          // workstation: empty
            "0601b11d0000000f"          // version
            "444f4d");
  // Hex digits 24 to 31 are bytes 12 to 15, the flags: without a domain just the version bit is
  // added.
  EXPECT_EQ(Hex(EncodeNegotiate(kNegotiateNtlm, "")).substr(24, 8), "00020002");
}

TEST(NtlmMessages, AuthenticateLayout) {
  AuthenticateMessage message;
  message.flags = kNegotiateUnicode;
  message.lm_challenge_response = "LM";
  message.nt_challenge_response = "NTNT";
  message.user = "U";
  const std::string bytes = EncodeAuthenticate(message);
  ASSERT_EQ(bytes.size(), 88u + 7u);
  EXPECT_EQ(Hex(bytes.substr(8, 4)), "03000000");
  EXPECT_EQ(Hex(bytes.substr(12, 8)), "0200020058000000");  // LM at 88
  EXPECT_EQ(Hex(bytes.substr(20, 8)), "040004005a000000");  // NT at 90
  EXPECT_EQ(Hex(bytes.substr(36, 8)), "010001005e000000");  // user at 94
  EXPECT_EQ(Hex(bytes.substr(60, 4)), "01000002");
  EXPECT_EQ(bytes.substr(kMicOffset, kMicSize), std::string(16, '\0'));
  EXPECT_EQ(bytes.substr(88), "LMNTNTU");
}

}  // namespace
}  // namespace remoteshell::ntlm
