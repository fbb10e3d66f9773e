#include "platform/base64/base64.h"

#include <gtest/gtest.h>

namespace platform::base64 {
namespace {

TEST(Base64, RoundTripsEveryTailLength) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    auto decoded = Decode(Encode(bytes));
    ASSERT_TRUE(decoded.ok()) << decoded.message();
    EXPECT_EQ(*decoded, bytes);
    bytes.push_back(static_cast<char>(i * 37));
  }
}

TEST(Base64, DecodesWrappedLinesAndAppends) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7 + 3));
  std::string encoded = Encode(bytes), wrapped;
  for (size_t i = 0; i < encoded.size(); i += 76) wrapped += encoded.substr(i, 76) + "\r\n";
  std::string out = "kept";
  ASSERT_TRUE(DecodeAppend(wrapped, &out).ok());
  EXPECT_EQ(out, "kept" + bytes);
}

TEST(Base64, KnownTexts) {
  EXPECT_EQ(Encode(""), "");
  EXPECT_EQ(Encode("f"), "Zg==");
  EXPECT_EQ(Encode("fo"), "Zm8=");
  EXPECT_EQ(Encode("foo"), "Zm9v");
  EXPECT_EQ(Encode("foobar"), "Zm9vYmFy");
}

TEST(Base64, DecodeSkipsLineEnds) {
  auto decoded = Decode("Zm9v\r\nYm\nFy\r");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "foobar");
  decoded = Decode("Zm8\n=\r\n");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(*decoded, "fo");
}

TEST(Base64, DecodeErrorsNameTheOffset) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"Zm9v!mFy", "illegal base64 data at input byte 4"},
      {"Zm9", "illegal base64 data at input byte 0"},
      {"Zm9vY", "illegal base64 data at input byte 4"},
      {"Z===", "illegal base64 data at input byte 1"},
      {"Zg=", "illegal base64 data at input byte 3"},
      {"Zg==Zg==", "illegal base64 data at input byte 4"},
      {"Zm9v Ym", "illegal base64 data at input byte 4"},
  };
  for (const Case& c : cases) {
    auto decoded = Decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.message(), c.message) << c.text;
  }
}

// Whatever the pieces, the stream decoder gives what DecodeAppend gives for
// the whole text, good or bad.
TEST(StreamDecoderTest, SameAsTheWholeTextForEverySplit) {
  const std::string texts[] = {
      "",         "YQ==",         "YWJjZGVmZ2g=", "YWJj\r\nZGVm\nZ2g=", "YWJjZA",
      "YWJj*GVm", "YQ==YQ==",     "YW=j",         "QUJDREVGR0hJSktMTU5PUA==",
      "YWJjZGVm", "Y\nWJjZGV\rm", "YWJjZGVmZ2hp=",
  };
  for (const std::string& text : texts) {
    std::string whole = ">";
    (void)DecodeAppend(text, &whole);
    for (size_t i = 0; i <= text.size(); ++i) {
      for (size_t j = i; j <= text.size(); ++j) {
        std::string out = ">";
        StreamDecoder decoder(&out);
        decoder.Append(text.substr(0, i));
        decoder.Append(text.substr(i, j - i));
        decoder.Append(text.substr(j));
        (void)decoder.Finish();
        EXPECT_EQ(out, whole) << text << " split at " << i << ", " << j;
      }
    }
  }
}

}  // namespace
}  // namespace platform::base64
