#include "tarvik/gencert.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/temp_dir.h"

namespace tarvik {
namespace {

namespace fs = std::filesystem;

TEST(PickSizeCertTest, ExactTextsOnly) {
  struct Case {
    const char* text;
    int bits;
  };
  const Case cases[] = {
      {"512", 512},   {"1024", 1024}, {"2048", 2048}, {"4096", 4096}, {"", 2048},
      {"3072", 2048}, {" 2048", 2048}, {"512 ", 2048}, {"0x200", 2048}, {"0512", 2048},
  };
  for (const Case& c : cases) EXPECT_EQ(pickSizeCert(c.text), c.bits) << '"' << c.text << '"';
}

// Runs each case in a fresh directory of its own, made the current one.
class GenerateCertificateFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(dir_);
    previous_mask_ = umask(022);
  }
  void TearDown() override {
    umask(previous_mask_);
    fs::current_path(previous_);
  }

  static std::string read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  static unsigned mode(const char* path) {
    return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
  }

  platform::testing::TempDir temp_;
  const fs::path dir_{temp_.path()};
  fs::path previous_;
  mode_t previous_mask_ = 0;
};

TEST_F(GenerateCertificateFilesTest, WritesCertificateThenPrivateKey) {
  ASSERT_TRUE(GenerateCertificateFiles("512").ok());
  EXPECT_EQ(read("cert.cer").rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  EXPECT_EQ(read("priv.pem").rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
  EXPECT_EQ(mode("cert.cer"), 0644u);
  EXPECT_EQ(mode("priv.pem"), 0600u);

  // The request: the fixed common name, from now for 365 days, RSA of the
  // chosen size.
  std::string pem = read("cert.cer");
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
  BIO_free(bio);
  ASSERT_NE(cert, nullptr);
  char name[64];
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, name, sizeof(name));
  EXPECT_STREQ(name, "winrm client cert");
  int days = -1;
  int seconds = -1;
  ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert)), 1);
  EXPECT_EQ(days, 365);
  EXPECT_EQ(seconds, 0);
  time_t now = time(nullptr);
  EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert), &now), -1);  // not after now
  now -= 60;
  EXPECT_EQ(X509_cmp_time(X509_get0_notBefore(cert), &now), 1);
  EXPECT_EQ(EVP_PKEY_get_bits(X509_get0_pubkey(cert)), 512);
  X509_free(cert);
}

TEST_F(GenerateCertificateFilesTest, TruncatesExistingFilesAndNarrowsTheKeyFile) {
  const std::string filler(20000, '#');
  for (const char* path : {"cert.cer", "priv.pem"}) {
    std::ofstream(path) << filler;
    fs::permissions(path, fs::perms(0666));
  }
  ASSERT_TRUE(GenerateCertificateFiles("512").ok());
  std::string cert = read("cert.cer");
  std::string key = read("priv.pem");
  EXPECT_EQ(cert.find('#'), std::string::npos);
  EXPECT_EQ(key.find('#'), std::string::npos);
  EXPECT_EQ(cert.substr(cert.size() - 26), "-----END CERTIFICATE-----\n");
  EXPECT_EQ(key.substr(key.size() - 30), "-----END RSA PRIVATE KEY-----\n");
  EXPECT_EQ(mode("cert.cer"), 0666u);  // an existing certificate keeps its bits
  EXPECT_EQ(mode("priv.pem"), 0600u);
}

TEST_F(GenerateCertificateFilesTest, WriteFailureNamesTheFile) {
  // A directory in the way makes the open fail, also for root.
  fs::create_directory("cert.cer");
  platform::Status status = GenerateCertificateFiles("512");
  EXPECT_EQ(status.message(), "open cert.cer: is a directory");
  EXPECT_FALSE(fs::exists("priv.pem"));

  fs::remove("cert.cer");
  fs::create_directory("priv.pem");
  status = GenerateCertificateFiles("512");
  EXPECT_EQ(status.message(), "open priv.pem: is a directory");
  EXPECT_TRUE(fs::is_regular_file("cert.cer"));
  EXPECT_EQ(read("cert.cer").rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
}

}  // namespace
}  // namespace tarvik
