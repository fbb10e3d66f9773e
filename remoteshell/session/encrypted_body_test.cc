#include "remoteshell/session/encrypted_body.h"

#include <gtest/gtest.h>

#include <string>

namespace remoteshell::session {
namespace {

constexpr size_t kSignature = 16;

std::string sealed(const SealedParts& parts, std::string_view body) {
  return std::string(body.substr(parts.message_offset, parts.message_size));
}

TEST(EncryptedBody, WritesTheExactLayout) {
  EncryptedBody body = FrameEncrypted("<s:Envelope/>", kSignature);
  EXPECT_EQ(body.bytes,
            "--Encrypted Boundary\r\n"
            "\tContent-Type: application/HTTP-SPNEGO-session-encrypted\r\n"
            "\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=13\r\n"
            "--Encrypted Boundary\r\n"
            "\tContent-Type: application/octet-stream\r\n" +
                std::string("\x10\0\0\0", 4) + std::string(16, '\0') +
                "<s:Envelope/>--Encrypted Boundary--\r\n");
  EXPECT_EQ(body.bytes.substr(body.signature_offset - 4, 4), std::string("\x10\0\0\0", 4));
  EXPECT_EQ(body.bytes.substr(body.message_offset, body.message_size), "<s:Envelope/>");
}

TEST(EncryptedBody, ReadsWhatItWritesWhateverTheBytes) {
  std::string message;
  for (int i = 0; i < 4096; ++i) message.push_back(static_cast<char>(i * 7));
  message += "\r\n--Encrypted Boundary--\r\n";  // inside the data: taken by length
  for (std::string_view m : {std::string_view(), std::string_view(message)}) {
    EncryptedBody body = FrameEncrypted(m, kSignature);
    body.bytes.replace(body.signature_offset, kSignature, std::string(kSignature, 's'));
    auto parts = ParseEncrypted(body.bytes, kSignature);
    ASSERT_TRUE(parts.ok()) << parts.message();
    EXPECT_EQ(parts->original_type, "application/soap+xml;charset=UTF-8");
    EXPECT_EQ(parts->signature, std::string(kSignature, 's'));
    EXPECT_EQ(sealed(*parts, body.bytes), m);
  }
}

std::string body(std::string_view head, std::string_view data, std::string_view tail) {
  return std::string(head) + std::string(data) + std::string(tail);
}

const std::string kData = std::string("\x10\0\0\0", 4) + std::string(16, 'S') + "sealed";

TEST(EncryptedBody, ReadsLooserLayouts) {
  struct Case {
    const char* name;
    std::string body;
  } cases[] = {
      {"no tabs, LF line ends, other case",
       body("--Encrypted Boundary\ncontent-type: application/http-spnego-session-encrypted\n"
            "originalcontent: type=application/soap+xml;charset=UTF-8;length=6\n"
            "--Encrypted Boundary\ncontent-type: Application/Octet-Stream\n",
            kData, "--Encrypted Boundary--")},
      {"spaces after the dashes, a blank line before the data, a line end before the close",
       body("\r\n-- Encrypted Boundary\r\n\tContent-Type: "
            "application/HTTP-SPNEGO-session-encrypted\r\n"
            "\tOriginalContent: type=application/soap+xml; charset=UTF-8; Length=6\r\n"
            "-- Encrypted Boundary\r\n\tContent-Type: application/octet-stream\r\n\r\n",
            kData, "\r\n-- Encrypted Boundary --\r\ntrailing bytes")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = ParseEncrypted(c.body, kSignature);
    ASSERT_TRUE(parts.ok()) << parts.message();
    EXPECT_EQ(sealed(*parts, c.body), "sealed");
    EXPECT_EQ(parts->signature, std::string(16, 'S'));
  }
}

TEST(EncryptedBody, RefusesBrokenFraming) {
  const std::string head1 =
      "--Encrypted Boundary\r\n\tContent-Type: application/HTTP-SPNEGO-session-encrypted\r\n";
  const std::string part2 = "--Encrypted Boundary\r\n\tContent-Type: application/octet-stream\r\n";
  auto original = [](std::string_view length) {
    return "\tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=" +
           std::string(length) + "\r\n";
  };
  const std::string close = "--Encrypted Boundary--\r\n";
  struct Case {
    const char* name;
    std::string body;
    const char* error;
  } cases[] = {
      {"empty", "", "no opening boundary"},
      {"plain SOAP", "<s:Envelope/>", "no opening boundary"},
      {"no length", head1 + part2 + kData + close, "no OriginalContent length"},
      {"a huge length", head1 + original("99999999999999999999") + part2 + kData + close,
       "a bad OriginalContent length"},
      {"a negative length", head1 + original("-6") + part2 + kData + close,
       "a bad OriginalContent length"},
      {"a length past the body", head1 + original("1000") + part2 + kData + close,
       "a bad OriginalContent length"},
      {"a length past the data", head1 + original("100") + part2 + kData + std::string(90, 'x'),
       "the sealed message is cut off"},
      {"no second part", head1 + original("6") + close, "no application/octet-stream part"},
      {"a second part of another type",
       head1 + original("6") + "--Encrypted Boundary\r\n\tContent-Type: text/plain\r\n" + kData +
           close,
       "no application/octet-stream part"},
      {"a signature of the wrong size",
       head1 + original("6") + part2 + std::string("\x08\0\0\0", 4) + std::string(8, 'S') +
           "sealed" + close,
       "a signature of 8 bytes"},
      {"a signature length of 2^32 - 1",
       head1 + original("6") + part2 + std::string("\xff\xff\xff\xff", 4) + "sealed" + close,
       "a signature of 4294967295 bytes"},
      {"the signature length cut off", head1 + original("0") + part2 + "\x10",
       "the signature length is cut off"},
      {"the signature cut off", head1 + original("0") + part2 + std::string("\x10\0\0\0", 4) + "SS",
       "the sealed message is cut off"},
      {"a boundary that never closes", head1 + original("6") + part2 + kData,
       "the closing boundary is missing"},
      {"an opening boundary in place of the close",
       head1 + original("6") + part2 + kData + "--Encrypted Boundary\r\n",
       "the closing boundary is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = ParseEncrypted(c.body, kSignature);
    ASSERT_FALSE(parts.ok());
    EXPECT_EQ(parts.message(), c.error);
  }
}

TEST(EncryptedBody, RecognisesItsContentType) {
  EXPECT_TRUE(IsEncryptedContentType(kEncryptedContentType));
  EXPECT_TRUE(IsEncryptedContentType(
      "Multipart/Encrypted; protocol=\"application/HTTP-SPNEGO-session-encrypted\"; "
      "boundary=\"Encrypted Boundary\""));
  EXPECT_TRUE(
      IsEncryptedContentType("multipart/encrypted;boundary=\"Encrypted Boundary\";"
                             "protocol=application/HTTP-SPNEGO-session-encrypted"));
  EXPECT_FALSE(IsEncryptedContentType("application/soap+xml;charset=UTF-8"));
  EXPECT_FALSE(IsEncryptedContentType("multipart/encrypted;protocol=\"application/other\""));
  EXPECT_FALSE(IsEncryptedContentType("multipart/encrypted"));
}

}  // namespace
}  // namespace remoteshell::session
