#include "remoteshell/ntlm/session.h"

#include <gtest/gtest.h>

#include <functional>

#include "remoteshell/ntlm/crypto_fixture.h"
#include "remoteshell/ntlm/messages.h"
#include "remoteshell/ntlm/test_vectors.h"

namespace remoteshell::ntlm {
namespace {

using testing::Hex;
using testing::Unhex;

// The flags of the MS-NLMP 4.2.4 example: key exchange, 128, 56, extended
// session security, SIGN and SEAL among them.
constexpr uint32_t kExampleFlags = 0xe28a8233;

class SessionSecurityTest : public testing::CryptoTest {
 protected:
  std::unique_ptr<SessionSecurity> newSession(std::string_view key, Side side) {
    auto session = SessionSecurity::New(*crypto_, key, kExampleFlags, side);
    EXPECT_TRUE(session.ok()) << session.message();
    return std::move(*session);
  }
};

TEST_F(SessionSecurityTest, SealsTheExampleMessage) {
  // MS-NLMP 4.2.4.4: "Plaintext" in UTF-16LE, sequence number 0, random
  // session key 0x55 x 16.
  const std::string key = Unhex(testing::kRandomSessionKey);
  EXPECT_EQ(Hex(*SealingKey(*crypto_, kExampleFlags, key, Side::kClient)),
            "59f600973cc4960a25480a7c196e4c58");
  EXPECT_EQ(Hex(*SigningKey(*crypto_, key, Side::kClient)), "4788dc861b4782f35d43fd98fe1a2d39");

  std::string message = Unhex("50006c00610069006e007400650078007400");
  auto client = newSession(key, Side::kClient);
  char signature[kSignatureSize];
  ASSERT_TRUE(client->Seal(message.data(), message.size(), signature).ok());
  EXPECT_EQ(Hex(message), "54e50165bf1936dc996020c1811b0f06fb5f");
  EXPECT_EQ(Hex(std::string_view(signature, kSignatureSize)), "010000007fb38ec5c55d497600000000");

  auto server = newSession(key, Side::kServer);
  platform::Status unsealed =
      server->Unseal(std::string_view(signature, kSignatureSize), message.data(), message.size());
  ASSERT_TRUE(unsealed.ok()) << unsealed.message();
  EXPECT_EQ(Hex(message), "50006c00610069006e007400650078007400");
}

TEST_F(SessionSecurityTest, RefusesKeysWeakerThan128Bits) {
  for (uint32_t withheld : {kNegotiate128, kNegotiate128 | kNegotiate56}) {
    auto session =
        SessionSecurity::New(*crypto_, std::string(16, 'k'), kExampleFlags & ~withheld);
    ASSERT_FALSE(session.ok());
    EXPECT_EQ(session.message(), "NTLM: the service does not agree to 128-bit keys");
  }
}

TEST_F(SessionSecurityTest, EachDirectionKeepsItsStreamAndSequence) {
  const std::string key(16, '\x42');
  auto client = newSession(key, Side::kClient);
  auto server = newSession(key, Side::kServer);
  for (int n = 0; n < 3; ++n) {
    for (auto [from, to] : {std::pair{client.get(), server.get()}, {server.get(), client.get()}}) {
      const std::string plain = "<s:Envelope>" + std::string(n * 1000, 'x') + "</s:Envelope>";
      std::string data = plain;
      char signature[kSignatureSize];
      ASSERT_TRUE(from->Seal(data.data(), data.size(), signature).ok());
      EXPECT_NE(data, plain);
      ASSERT_TRUE(
          to->Unseal(std::string_view(signature, kSignatureSize), data.data(), data.size()).ok());
      EXPECT_EQ(data, plain);
    }
  }
  EXPECT_EQ(client->send_sequence(), 3u);
  EXPECT_EQ(client->receive_sequence(), 3u);
}

TEST_F(SessionSecurityTest, RefusesWhatDoesNotVerify) {
  const std::string key(16, '\x17');
  struct Case {
    const char* name;
    std::function<void(std::string& signature, std::string& data)> tamper;
    const char* error;
  };
  const Case cases[] = {
      {"a sealed byte", [](std::string&, std::string& d) { d[3] ^= 1; },
       "the signature does not verify"},
      {"the checksum", [](std::string& s, std::string&) { s[6] ^= 1; },
       "the signature does not verify"},
      {"the sequence number", [](std::string& s, std::string&) { s[12] = 5; },
       "the sequence number is 5, expected 0"},
      {"the version", [](std::string& s, std::string&) { s[0] = 2; },
       "the signature has version 2"},
      {"a short signature", [](std::string& s, std::string&) { s.resize(12); },
       "the signature is 12 bytes, not 16"},
      {"a long signature", [](std::string& s, std::string&) { s += "x"; },
       "the signature is 17 bytes, not 16"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto client = newSession(key, Side::kClient);
    auto server = newSession(key, Side::kServer);
    std::string data = "<s:Envelope/>";
    std::string signature(kSignatureSize, '\0');
    ASSERT_TRUE(server->Seal(data.data(), data.size(), signature.data()).ok());
    c.tamper(signature, data);
    EXPECT_EQ(client->Unseal(signature, data.data(), data.size()).message(), c.error);
  }

  // A replayed message is out of sequence.
  auto client = newSession(key, Side::kClient);
  auto server = newSession(key, Side::kServer);
  std::string data = "one";
  std::string signature(kSignatureSize, '\0');
  ASSERT_TRUE(server->Seal(data.data(), data.size(), signature.data()).ok());
  std::string copy = data;
  ASSERT_TRUE(client->Unseal(signature, data.data(), data.size()).ok());
  EXPECT_EQ(client->Unseal(signature, copy.data(), copy.size()).message(),
            "the sequence number is 0, expected 1");
}

}  // namespace
}  // namespace remoteshell::ntlm
