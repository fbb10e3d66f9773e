// Test certificates made with OpenSSL: P-256 keys, one-day validity.
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>

#include "platform/http/testing/test_server.h"

namespace platform::http::testing {
namespace {

// What was written into a memory BIO; the BIO is freed.
std::string takeText(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied out before the BIO is
  // freed.
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data, length);
  BIO_free(bio);
  return text;
}

std::string toPem(X509* certificate) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, certificate);
  return takeText(bio);
}

std::string toPem(EVP_PKEY* key) {
  BIO* bio = BIO_new(BIO_s_mem());
  // With no cipher and no passphrase the key is written unencrypted, so the test server can load
  // it without a prompt.
  PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  return takeText(bio);
}

// Builds the extension from OpenSSL's text form of its value and appends a copy, hence the free at
// the end. The context gives a value such as "hash" the subject's key to work on, so the public
// key must be set before the call.
void addExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A version 3 certificate for `key` named `common_name`, valid from an hour
// ago for a day; the caller sets the issuer, the extensions and signs it.
X509* newCertificate(EVP_PKEY* key, const std::string& common_name, long serial) {
  X509* certificate = X509_new();
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 86400);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1,
                             -1, 0);
  return certificate;
}

X509* makeCertificate(EVP_PKEY* key, const std::string& common_name, X509* issuer,
                      EVP_PKEY* issuer_key, long serial) {
  X509* certificate = newCertificate(key, common_name, serial);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : certificate;
  addExtension(certificate, signer, NID_subject_key_identifier, "hash");
  if (issuer == nullptr) addExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
  X509_sign(certificate, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return certificate;
}

}  // namespace

TestCertificates MakeTestCertificates(const std::string& dns_name, bool self_signed,
                                      bool loopback_address) {
  TestCertificates result;
  EVP_PKEY* server_key = EVP_EC_gen("P-256");
  std::string names = "DNS:" + dns_name + (loopback_address ? ",IP:127.0.0.1" : "");
  if (self_signed) {
    X509* certificate = newCertificate(server_key, dns_name, 7);
    X509_set_issuer_name(certificate, X509_get_subject_name(certificate));
    addExtension(certificate, certificate, NID_subject_alt_name, names.c_str());
    X509_sign(certificate, server_key, EVP_sha256());
    result.authority_pem = result.certificate_pem = toPem(certificate);
    X509_free(certificate);
  } else {
    EVP_PKEY* authority_key = EVP_EC_gen("P-256");
    X509* authority = makeCertificate(authority_key, "Test Authority", nullptr, nullptr, 1);
    X509* certificate = newCertificate(server_key, dns_name, 2);
    X509_set_issuer_name(certificate, X509_get_subject_name(authority));
    addExtension(certificate, authority, NID_subject_alt_name, names.c_str());
    addExtension(certificate, authority, NID_ext_key_usage, "serverAuth");
    X509_sign(certificate, authority_key, EVP_sha256());
    result.authority_pem = toPem(authority);
    result.certificate_pem = toPem(certificate);
    X509_free(certificate);
    X509_free(authority);
    EVP_PKEY_free(authority_key);
  }
  result.key_pem = toPem(server_key);
  EVP_PKEY_free(server_key);
  return result;
}

}  // namespace platform::http::testing
