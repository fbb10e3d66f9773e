#include "remoteshell/cacerts.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/http/testing/test_server.h"

namespace remoteshell {
namespace {

std::string withCrlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The certificate block with header lines after its BEGIN line.
std::string withHeaders(const std::string& pem) {
  std::string out = pem;
  out.insert(out.find('\n') + 1, "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n");
  return out;
}

// The block with its base64 lines indented and spaced out.
std::string indented(const std::string& pem) {
  std::string out;
  size_t start = 0;
  for (size_t end; (end = pem.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = pem.substr(start, end - start);
    if (!line.starts_with("-----")) {
      for (size_t at = 16; at < line.size(); at += 17) line.insert(at, " ");
      line = " \t" + line;
    }
    out += line + '\n';
  }
  return out;
}

// The base64 lines of a one-block PEM text.
std::string base64Lines(const std::string& pem) {
  size_t start = pem.find('\n') + 1;
  size_t end = pem.find("-----END");
  return pem.substr(start, end - start);
}

TEST(ReadCACertsTest, KeepsEveryParsableCertificateBlock) {
  static const auto first = platform::http::testing::MakeTestCertificates("a.test");
  static const auto second = platform::http::testing::MakeTestCertificates("b.test");
  const std::string not_der =
      "-----BEGIN CERTIFICATE-----\naGVsbG8gd29ybGQ=\n-----END CERTIFICATE-----\n";
  const std::string bad_base64 = "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n";
  const std::string unterminated = "-----BEGIN CERTIFICATE-----\nMIIB\n";
  struct Case {
    const char* name;
    std::string text;
    size_t count;  // 0: "Unable to read certificates"
  } cases[] = {
      {"one", first.authority_pem, 1},
      {"two with text around",
       "bundle\n" + first.authority_pem + "comment\n" + second.certificate_pem + "end", 2},
      {"crlf line ends", withCrlf(first.authority_pem), 1},
      {"spaces and tabs in the base64 lines", indented(first.authority_pem), 1},
      {"private key only", first.key_pem, 0},
      {"key then certificate", first.key_pem + second.authority_pem, 1},
      {"not pem", "hello, world\n", 0},
      {"empty", "", 0},
      {"headers", withHeaders(first.authority_pem), 0},
      {"not a certificate inside", not_der + first.authority_pem, 1},
      {"bad base64", bad_base64, 0},
      {"unterminated", unterminated, 0},
      {"mismatched end",
       "-----BEGIN CERTIFICATE-----\n" + base64Lines(first.authority_pem) +
           "-----END X509 CRL-----\n",
       0},
  };
  for (const Case& c : cases) {
    platform::Result<CertPool> pool = readCACerts(c.text);
    if (c.count == 0) {
      EXPECT_EQ(pool.message(), "Unable to read certificates") << c.name;
      continue;
    }
    ASSERT_TRUE(pool.ok()) << c.name << ": " << pool.message();
    EXPECT_EQ(pool->count, c.count) << c.name;
  }
}

TEST(ReadCACertsTest, ReencodesTheKeptCertificates) {
  static const auto certificates = platform::http::testing::MakeTestCertificates("a.test");
  platform::Result<CertPool> pool = readCACerts("junk\n" + withCrlf(certificates.authority_pem));
  ASSERT_TRUE(pool.ok()) << pool.message();
  EXPECT_EQ(pool->pem, certificates.authority_pem);
}

}  // namespace
}  // namespace remoteshell
