// Runs the real tarvik program with -gencert in a scratch directory and
// checks what it leaves there, what it prints and how it exits.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/process.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

unsigned mode(const fs::path& path) {
  return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::all);
}

class GencertBinaryTest : public ::testing::Test {
 protected:

  // Runs tarvik with args in dir_, umask 022, standard input /dev/null.
  Outcome run(const std::vector<std::string>& args) {
    platform::testing::ProcessOptions options;
    options.argv = args;
    options.argv.insert(options.argv.begin(), BINARY_DIR "/tarvik/tarvik");
    options.cwd = dir_.string();
    options.umask = 022;
    const platform::testing::ProcessResult result = platform::testing::RunProcess(options);
    Outcome outcome;
    outcome.status = result.exit_status;
    outcome.out = result.out;
    outcome.err = result.err;
    return outcome;
  }

  // The modulus size of the RSA key in priv.pem, after checking that it is
  // the key of the public key in cert.cer.
  int keyBits() {
    std::string cert_pem = readFile(dir_ / "cert.cer");
    std::string key_pem = readFile(dir_ / "priv.pem");
    EXPECT_EQ(key_pem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    BIO* cert_bio = BIO_new_mem_buf(cert_pem.data(), static_cast<int>(cert_pem.size()));
    BIO* key_bio = BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size()));
    X509* cert = PEM_read_bio_X509(cert_bio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(key_bio, nullptr, nullptr, nullptr);
    int bits = -1;
    if (cert != nullptr && key != nullptr && X509_check_private_key(cert, key) == 1) {
      bits = EVP_PKEY_get_bits(key);
    }
    EVP_PKEY_free(key);
    X509_free(cert);
    BIO_free(key_bio);
    BIO_free(cert_bio);
    return bits;
  }

  platform::testing::TempDir temp_;
  const fs::path dir_{temp_.path()};
};

TEST_F(GencertBinaryTest, WritesBothFilesSilently) {
  // An existing key file with wide permissions ends up owner-only.
  std::ofstream(dir_ / "priv.pem") << std::string(10000, '#');
  fs::permissions(dir_ / "priv.pem", fs::perms(0644));

  Outcome outcome = run({"-gencert"});
  EXPECT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(mode(dir_ / "cert.cer"), 0644u);
  EXPECT_EQ(mode(dir_ / "priv.pem"), 0600u);
  EXPECT_EQ(readFile(dir_ / "priv.pem").find('#'), std::string::npos);
  EXPECT_EQ(keyBits(), 2048);
}

TEST_F(GencertBinaryTest, CertsizeChoosesTheKeySize) {
  struct Case {
    std::vector<std::string> args;
    int bits;
  };
  const Case cases[] = {
      {{"-gencert", "-certsize", "512"}, 512},
      {{"-gencert", "-certsize=1024"}, 1024},
      {{"-certsize", "4096", "-gencert"}, 4096},
      {{"-gencert", "-certsize", "3072"}, 2048},
      {{"-gencert", "-certsize", " 512"}, 2048},
      {{"-gencert", "-certsize", "512 "}, 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    Outcome outcome = run(c.args);
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(keyBits(), c.bits);
  }
}

TEST_F(GencertBinaryTest, WriteFailureOnEitherFileEndsWithStatusOne) {
  fs::create_directory(dir_ / "cert.cer");
  Outcome outcome = run({"-gencert", "-certsize", "512"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "open cert.cer: is a directory\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_FALSE(fs::exists(dir_ / "priv.pem"));

  fs::remove(dir_ / "cert.cer");
  fs::create_directory(dir_ / "priv.pem");
  outcome = run({"-gencert", "-certsize", "512"});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, "open priv.pem: is a directory\n");
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(mode(dir_ / "cert.cer"), 0644u);
  EXPECT_EQ(readFile(dir_ / "cert.cer").rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
}

}  // namespace
