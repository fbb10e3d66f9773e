#include "tarvik/credentials.h"

#include <gtest/gtest.h>

#include "platform/base64/base64.h"

namespace tarvik {
namespace {

TEST(CredentialDefaultTest, EnvironmentReplacesFallbackUnlessEmpty) {
  EXPECT_EQ(CredentialDefault("builtin", nullptr), "builtin");
  EXPECT_EQ(CredentialDefault("builtin", ""), "builtin");
  EXPECT_EQ(CredentialDefault("builtin", "bob"), "bob");
  EXPECT_EQ(CredentialDefault("", "bob"), "bob");
  EXPECT_EQ(CredentialDefault("", nullptr), "");
  EXPECT_EQ(CredentialDefault("builtin", " "), " ");
}

TEST(DecodePasswordTest, RemovesOnlyTheTrailingRunOfLineEnds) {
  struct Case {
    std::string decoded;
    std::string password;
  };
  const Case cases[] = {
      {"secret", "secret"},
      {"secret\n", "secret"},
      {"secret\r\n", "secret"},
      {"secret\n\r\n\r\r", "secret"},
      {"sec\nret\n", "sec\nret"},
      {"\r\nsecret", "\r\nsecret"},
      {"secret \t\n", "secret \t"},
      {"\n\r\n", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    platform::Result<std::string> got = DecodePassword(platform::base64::Encode(c.decoded));
    ASSERT_TRUE(got.ok()) << got.message();
    EXPECT_EQ(*got, c.password);
  }
}

TEST(DecodePasswordTest, SkipsLineEndsInTheEncodedText) {
  // "c2VjcmV0" is "secret".
  platform::Result<std::string> got = DecodePassword("c2Vj\r\ncmV0\n");
  ASSERT_TRUE(got.ok()) << got.message();
  EXPECT_EQ(*got, "secret");
}

TEST(DecodePasswordTest, ReportsTheFirstBadByte) {
  struct Case {
    const char* encoded;
    const char* message;
  };
  const Case cases[] = {
      {"c2Vj!mV0", "illegal base64 data at input byte 4"},
      {"secret", "illegal base64 data at input byte 4"},
      {"c2VjcmV0-", "illegal base64 data at input byte 8"},
  };
  for (const Case& c : cases) {
    platform::Result<std::string> got = DecodePassword(c.encoded);
    ASSERT_FALSE(got.ok()) << c.encoded;
    EXPECT_EQ(got.message(), c.message) << c.encoded;
  }
}

}  // namespace
}  // namespace tarvik
