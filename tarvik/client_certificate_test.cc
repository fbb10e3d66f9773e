#include "tarvik/client_certificate.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/file/file.h"
#include "platform/openssl/openssl.h"
#include "platform/testing/prepared_once.h"
#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"
#include "tarvik/certgen.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

// Certificates and keys of every kind the tests need, made once: by the
// certificate generator as -gencert makes them, and by the openssl command
// (a CA-signed EC certificate with its chain, encrypted keys, DER).
class ClientCertificateTest : public platform::testing::PreparedOnceTest<ClientCertificateTest> {
 protected:
  void Prepare() override {
    dir_ = new platform::testing::TempDir();
    generate("gen", 2048, std::chrono::system_clock::now(), 24h * 365);
    generate("other", 2048, std::chrono::system_clock::now(), 24h * 365);
    generate("small", 1024, std::chrono::system_clock::now(), 24h * 365);
    generate("tiny", 512, std::chrono::system_clock::now(), 24h * 365);
    generate("expired", 2048, std::chrono::sys_days{std::chrono::year{2020} / 1 / 1}, 24h * 365);
    generate("future", 2048, std::chrono::sys_days{std::chrono::year{2099} / 1 / 1}, 24h * 365);
    write("both.pem", read("gen.cer") + read("gen.pem"));
    write("two-keys.pem", read("gen.pem") + read("other.pem"));
    std::string many;
    for (int i = 0; i <= kMaxPemBlocks; ++i) many += read("gen.cer");
    write("many.pem", many);
    write("huge.pem", std::string(kMaxClientCertificateFile + 1, 'A'));
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 7919) % 251);
    write("binary.bin", binary);
    write("malformed.pem", "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n");
    write("openssh.key",
          "-----BEGIN OPENSSH PRIVATE KEY-----\nAAAA\n-----END OPENSSH PRIVATE KEY-----\n");

    const std::string script =
        "set -e; cd '" + dir_->path() + "'\n"
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 "
        "-subj '/CN=Test CA' 2>/dev/null\n"
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key "
        "-out ec.csr -subj '/CN=collector' 2>/dev/null\n"
        "printf 'extendedKeyUsage=clientAuth\\n"
        "subjectAltName=otherName:1.3.6.1.4.1.311.20.2.3;UTF8:collector@example\\n' >ext.cnf\n"
        "openssl x509 -req -in ec.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out ec.pem "
        "-days 2 -extfile ext.cnf 2>/dev/null\n"
        "cat ec.pem ca.pem >chain.pem\n"
        "openssl x509 -in gen.cer -outform der -out gen.der\n"
        "openssl pkcs8 -topk8 -v2 aes256 -in gen.pem -out encrypted8.key -passout pass:secret\n"
        "openssl rsa -in gen.pem -aes128 -traditional -out encrypted1.key -passout pass:secret "
        "2>/dev/null\n";
    platform::testing::ProcessOptions options;
    options.argv = {"/bin/sh", "-c", script};
    const platform::testing::ProcessResult made = platform::testing::RunProcess(options);
    ASSERT_EQ(made.exit_status, 0) << made.err;
  }

  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  // name.cer and name.pem as -gencert writes them, with a key of `bits`.
  static void generate(const std::string& name, int bits,
                       std::chrono::system_clock::time_point from,
                       std::chrono::nanoseconds valid_for) {
    CertConfig config;
    config.Subject.common_name = "winrm client cert";
    config.ValidFrom = std::chrono::time_point_cast<std::chrono::nanoseconds>(from);
    config.ValidFor = valid_for;
    config.SizeT = bits;
    config.Method = KeyType::RSA;
    platform::Result<CertPem> pem = NewCert(config);
    ASSERT_TRUE(pem.ok()) << pem.message();
    write(name + ".cer", pem->cert);
    write(name + ".pem", pem->key);
  }

  static std::string path(const std::string& name) { return dir_->file(name); }
  static std::string read(const std::string& name) {
    return platform::ReadWholeFile(path(name)).value();
  }
  static void write(const std::string& name, const std::string& text) {
    ASSERT_TRUE(platform::WriteWholeFile(path(name), text, 0600).ok());
  }

  static platform::testing::TempDir* dir_;
};

platform::testing::TempDir* ClientCertificateTest::dir_ = nullptr;

using Certificate = platform::openssl::Owned<X509, X509_free>;
using Key = platform::openssl::Owned<EVP_PKEY, EVP_PKEY_free>;

std::vector<Certificate> certificatesOf(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  std::vector<Certificate> certificates;
  while (X509* certificate = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    certificates.emplace_back(certificate);
  }
  return certificates;
}

Key keyOf(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  return Key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
}

TEST_F(ClientCertificateTest, TakesWhatGencertAndOpensslWrite) {
  struct Case {
    std::string certificate, key;
    size_t certificates;  // the client's, then its chain
    std::string subject;
  };
  const Case cases[] = {
      {"gen.cer", "gen.pem", 1, "CN=winrm client cert"},
      {"both.pem", "both.pem", 1, "CN=winrm client cert"},  // one file for both
      {"chain.pem", "ec.key", 2, "CN=collector"},           // EC, PKCS #8, with its CA
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate);
    platform::Result<ClientCertificate> loaded =
        LoadClientCertificate(path(c.certificate), path(c.key));
    ASSERT_TRUE(loaded.ok()) << loaded.message();
    std::vector<Certificate> certificates = certificatesOf(loaded->certificate_pem);
    ASSERT_EQ(certificates.size(), c.certificates);
    char subject[256];
    X509_NAME_oneline(X509_get_subject_name(certificates[0].get()), subject, sizeof subject);
    EXPECT_EQ(std::string(subject), "/" + c.subject);
    EXPECT_EQ(loaded->key_pem.rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    Key key = keyOf(loaded->key_pem);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(X509_check_private_key(certificates[0].get(), key.get()), 1);
  }
}

TEST_F(ClientCertificateTest, RefusesEachFaultWithOneLine) {
  const std::string d = dir_->path() + "/";
  struct Case {
    std::string certificate, key, message;
  };
  const Case cases[] = {
      {"missing.cer", "gen.pem", "open " + d + "missing.cer: no such file or directory"},
      {"gen.cer", "missing.pem", "open " + d + "missing.pem: no such file or directory"},
      {"", "gen.pem", "read " + d + ": is a directory"},
      {"huge.pem", "gen.pem", "read " + d + "huge.pem: larger than 1048576 bytes"},
      {"binary.bin", "gen.pem",
       "no certificate in " + d + "binary.bin (a PEM \"CERTIFICATE\" block)"},
      {"gen.pem", "gen.pem", "no certificate in " + d + "gen.pem (a PEM \"CERTIFICATE\" block)"},
      {"gen.der", "gen.pem",
       "no certificate in " + d + "gen.der: it holds one in DER, and -cert takes PEM "
       "(openssl x509 -inform der -in " + d + "gen.der -out cert.pem)"},
      {"many.pem", "gen.pem", d + "many.pem: more than 64 PEM blocks"},
      {"gen.cer", "gen.cer",
       "no private key in " + d + "gen.cer (a PEM \"PRIVATE KEY\", \"RSA PRIVATE KEY\" or "
       "\"EC PRIVATE KEY\" block)"},
      {"gen.cer", "binary.bin",
       "no private key in " + d + "binary.bin (a PEM \"PRIVATE KEY\", \"RSA PRIVATE KEY\" or "
       "\"EC PRIVATE KEY\" block)"},
      {"gen.cer", "openssh.key",
       "no private key in " + d + "openssh.key: it holds an OpenSSH one, and -key takes PEM "
       "(PKCS #1, SEC 1 or PKCS #8)"},
      {"gen.cer", "encrypted8.key", d + "encrypted8.key: encrypted private keys are not supported"},
      {"gen.cer", "encrypted1.key", d + "encrypted1.key: encrypted private keys are not supported"},
      {"gen.cer", "two-keys.pem", d + "two-keys.pem holds more than one private key"},
      {"gen.cer", "other.pem",
       "the private key in " + d + "other.pem does not belong to the certificate in " + d +
       "gen.cer"},
      {"chain.pem", "gen.pem",
       "the private key in " + d + "gen.pem does not belong to the certificate in " + d +
       "chain.pem"},
      {"expired.cer", "expired.pem",
       "the certificate in " + d + "expired.cer has expired: it was valid until "
       "2020-12-31 00:00:00 UTC"},
      {"future.cer", "future.pem",
       "the certificate in " + d + "future.cer is not valid yet: it is valid from "
       "2099-01-01 00:00:00 UTC"},
      {"small.cer", "small.pem",
       "the key of " + d + "small.cer is too small for a client certificate: RSA of 1024 bits, "
       "where the TLS library's security level 2 asks for 2048 bits or more"},
      {"tiny.cer", "tiny.pem",
       "the key of " + d + "tiny.cer is too small for a client certificate: RSA of 512 bits, "
       "where the TLS library's security level 2 asks for 2048 bits or more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.certificate + " " + c.key);
    platform::Result<ClientCertificate> loaded =
        LoadClientCertificate(path(c.certificate), path(c.key));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.message(), c.message);
  }
}

TEST_F(ClientCertificateTest, NamesTheMalformedBlock) {
  platform::Result<ClientCertificate> loaded =
      LoadClientCertificate(path("malformed.pem"), path("gen.pem"));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.message().rfind(path("malformed.pem") + ": PEM block 1 is malformed: ", 0), 0u)
      << loaded.message();
  EXPECT_EQ(loaded.message().find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tarvik
