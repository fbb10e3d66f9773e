#include "tarvik/certgen.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/openssl/openssl.h"
#include "tarvik/upn.h"

namespace tarvik {
namespace {

using namespace std::chrono_literals;

using Cert = platform::openssl::Owned<X509, X509_free>;
using Key = platform::openssl::Owned<EVP_PKEY, EVP_PKEY_free>;

// The BIO reads straight from pem without copying it, which is enough because parsing ends before
// the return. Text that cannot be parsed gives a null Cert, so callers assert on the result before
// using it.
Cert parseCert(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Cert cert(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return cert;
}

// The reader accepts PKCS #8 as well as the RSA and EC forms, so a successful parse does not prove
// which label was written; checkPemBlock does that.
Key parseKey(const std::string& pem) {
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  Key key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

// Takes the length from the string object, since ASN.1 content may hold NUL bytes and need not end
// with one.
std::string text(const ASN1_STRING* s) {
  return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
}

// Works with any i2d function. A null out makes the function allocate the buffer, which is freed
// here; a failed encoding, with a length of zero or less, yields an empty string.
template <typename T, typename Encode>
std::string der(const T* value, Encode encode) {
  unsigned char* out = nullptr;
  int length = encode(value, &out);
  std::string result(reinterpret_cast<const char*>(out), length > 0 ? length : 0);
  OPENSSL_free(out);
  return result;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up do not give a negative index. The
  // byte 0xa3 becomes "a3".
  for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
  return out;
}

// Checks the RFC 7468 form of a PEM text with one block of the given type and
// returns the DER bytes it carries.
std::string checkPemBlock(const std::string& pem, const std::string& type) {
  std::vector<std::string> lines;
  std::istringstream stream(pem);
  // getline drops the line feeds and does not show whether the last line had one, so the final
  // character of pem is tested separately.
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  EXPECT_EQ(pem.back(), '\n');
  EXPECT_GE(lines.size(), 3u);
  // EXPECT_GE lets the function go on, so it has to return here before the lines are indexed.
  if (lines.size() < 3) return "";
  EXPECT_EQ(lines.front(), "-----BEGIN " + type + "-----");
  EXPECT_EQ(lines.back(), "-----END " + type + "-----");
  std::string body;
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    // The loop leaves out the BEGIN and END lines. With 5 lines, i runs from 1 to 3 and i = 3 is
    // the last body line, the one that may be shorter than 64 characters.
    bool last = i + 2 == lines.size();
    if (last) {
      EXPECT_LE(lines[i].size(), 64u);
      EXPECT_FALSE(lines[i].empty());
    } else {
      EXPECT_EQ(lines[i].size(), 64u) << "line " << i;
    }
    // A colon is not a base64 character and would mean a header such as "Proc-Type: 4,ENCRYPTED".
    EXPECT_EQ(lines[i].find(':'), std::string::npos) << "header line " << lines[i];
    body += lines[i];
  }
  platform::Result<std::string> bytes = platform::base64::Decode(body);
  EXPECT_TRUE(bytes.ok());
  return bytes.ok() ? *bytes : "";
}

// The tags and contents of the elements of a DER SEQUENCE (single-byte
// tags, short and long form lengths).
struct Element {
  int tag;
  // The value alone, without its tag and length bytes.
  std::string content;
};
std::vector<Element> readElements(const std::string& der) {
  std::vector<Element> out;
  size_t pos = 0;
  // An element needs at least a tag and a length byte. Input that ends early stops the loop, and
  // the elements read so far are returned, so callers notice damage through the element count.
  while (pos + 2 <= der.size()) {
    Element e;
    e.tag = static_cast<unsigned char>(der[pos++]);
    size_t length = static_cast<unsigned char>(der[pos++]);
    // In the long form the low seven bits count the length bytes that follow. The bytes 82 01 0a
    // give count = 2 and a length of 0x010a, which is 266.
    if (length & 0x80) {
      int count = length & 0x7f;
      length = 0;
      while (count-- > 0 && pos < der.size()) length = (length << 8) | static_cast<unsigned char>(der[pos++]);
    }
    if (pos + length > der.size()) break;
    e.content = der.substr(pos, length);
    pos += length;
    out.push_back(std::move(e));
  }
  return out;
}
std::vector<Element> sequenceElements(const std::string& der) {
  std::vector<Element> outer = readElements(der);
  // Anything but a single element tagged SEQUENCE gives an empty list, which fails the size
  // assertion in the calling test.
  if (outer.size() != 1 || outer[0].tag != 0x30) return {};
  return readElements(outer[0].content);
}

CertConfig defaultConfig(KeyType method, int size) {
  CertConfig config;
  config.Subject.common_name = "winrm client cert";
  config.ValidFrom = std::chrono::sys_days(std::chrono::year(2024) / 1 / 1);
  config.ValidFor = 24h * 365;
  config.SizeT = size;
  config.Method = method;
  return config;
}

TEST(NewCertTest, RsaCertificateHasExactlyTheRequiredContent) {
  platform::Result<CertPem> pem = NewCert(defaultConfig(KeyType::RSA, 2048));
  ASSERT_TRUE(pem.ok()) << pem.message();
  checkPemBlock(pem->cert, "CERTIFICATE");
  Cert cert = parseCert(pem->cert);
  ASSERT_NE(cert, nullptr);

  EXPECT_EQ(X509_get_version(cert.get()), X509_VERSION_3);
  BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr);
  EXPECT_FALSE(BN_is_negative(serial));
  EXPECT_LE(BN_num_bits(serial), 160);
  BN_free(serial);

  // Subject and issuer: the one common name, as a PrintableString.
  X509_NAME* subject = X509_get_subject_name(cert.get());
  EXPECT_EQ(der(subject, i2d_X509_NAME), der(X509_get_issuer_name(cert.get()), i2d_X509_NAME));
  ASSERT_EQ(X509_NAME_entry_count(subject), 1);
  X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, 0);
  EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), NID_commonName);
  EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(entry)), V_ASN1_PRINTABLESTRING);
  EXPECT_EQ(text(X509_NAME_ENTRY_get_data(entry)), "winrm client cert");

  const ASN1_BIT_STRING* issuer_uid = nullptr;
  const ASN1_BIT_STRING* subject_uid = nullptr;
  X509_get0_uids(cert.get(), &issuer_uid, &subject_uid);
  EXPECT_EQ(issuer_uid, nullptr);
  EXPECT_EQ(subject_uid, nullptr);

  // Exactly two extensions, both without a critical flag, byte for byte.
  ASSERT_EQ(X509_get_ext_count(cert.get()), 2);
  EXPECT_EQ(hex(der(X509_get_ext(cert.get(), 0), i2d_X509_EXTENSION)),
            "30130603551d25040c300a06082b06010505070302");
  EXPECT_EQ(hex(der(X509_get_ext(cert.get(), 1), i2d_X509_EXTENSION)),
            "302c0603551d110425"
            "3023a021060a2b060104018237140203a0130c11" +
                hex("winrm client cert"));

  EXPECT_EQ(X509_get_signature_nid(cert.get()), NID_sha256WithRSAEncryption);

  // The key: PKCS #1, 2048 bits, exponent 65537, the certificate's own.
  std::string key_der = checkPemBlock(pem->key, "RSA PRIVATE KEY");
  std::vector<Element> fields = sequenceElements(key_der);
  ASSERT_EQ(fields.size(), 9u);  // version, n, e, d, p, q, dp, dq, qinv
  for (const Element& field : fields) EXPECT_EQ(field.tag, 0x02);
  EXPECT_EQ(fields[0].content, std::string(1, '\0'));
  EXPECT_EQ(fields[2].content, std::string("\x01\x00\x01", 3));
  Key key = parseKey(pem->key);
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(EVP_PKEY_get_base_id(key.get()), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_get_bits(key.get()), 2048);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
  EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);
}

TEST(NewCertTest, EcdsaCertificatePerCurve) {
  struct Case {
    int selector;
    const char* group;
    int signature;
  };
  const Case cases[] = {
      {P224, SN_secp224r1, NID_ecdsa_with_SHA256},
      {P256, SN_X9_62_prime256v1, NID_ecdsa_with_SHA256},
      {P384, SN_secp384r1, NID_ecdsa_with_SHA384},
      {P521, SN_secp521r1, NID_ecdsa_with_SHA512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    platform::Result<CertPem> pem = NewCert(defaultConfig(KeyType::ECDSA, c.selector));
    ASSERT_TRUE(pem.ok()) << pem.message();
    Cert cert = parseCert(pem->cert);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(X509_get_signature_nid(cert.get()), c.signature);
    EXPECT_EQ(X509_verify(cert.get(), X509_get0_pubkey(cert.get())), 1);
    ASSERT_EQ(X509_get_ext_count(cert.get()), 2);

    // The public key names its curve.
    const void* parameter = nullptr;
    int parameter_type = 0;
    X509_ALGOR* algorithm = nullptr;
    X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algorithm, X509_get_X509_PUBKEY(cert.get()));
    X509_ALGOR_get0(nullptr, &parameter_type, &parameter, algorithm);
    ASSERT_EQ(parameter_type, V_ASN1_OBJECT);
    EXPECT_STREQ(OBJ_nid2sn(OBJ_obj2nid(static_cast<const ASN1_OBJECT*>(parameter))), c.group);

    // SEC 1: version 1, the private key, [0] the named curve, [1] the public key.
    std::vector<Element> fields = sequenceElements(checkPemBlock(pem->key, "EC PRIVATE KEY"));
    ASSERT_EQ(fields.size(), 4u);
    EXPECT_EQ(fields[0].tag, 0x02);
    EXPECT_EQ(fields[0].content, "\x01");
    EXPECT_EQ(fields[1].tag, 0x04);
    EXPECT_EQ(fields[2].tag, 0xa0);
    EXPECT_EQ(fields[2].content,
              der(static_cast<const ASN1_OBJECT*>(parameter), i2d_ASN1_OBJECT));
    EXPECT_EQ(fields[3].tag, 0xa1);
    EXPECT_EQ(fields[3].content[0], 0x03);  // BIT STRING

    Key key = parseKey(pem->key);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
  }
}

TEST(NewCertTest, ValidityTimes) {
  using std::chrono::sys_days;
  using std::chrono::year;
  struct Case {
    TimePoint from;
    std::chrono::nanoseconds length;
    int before_type;
    const char* before;
    int after_type;
    const char* after;
  };
  const Case cases[] = {
      // A plain addition of the duration: 2024 has a leap day.
      {sys_days(year(2024) / 1 / 1), 24h * 365, V_ASN1_UTCTIME, "240101000000Z", V_ASN1_UTCTIME,
       "241231000000Z"},
      {sys_days(year(2049) / 12 / 31) + 23h + 59min + 59s + 999ms, 1s, V_ASN1_UTCTIME,
       "491231235959Z", V_ASN1_GENERALIZEDTIME, "20500101000000Z"},
      {sys_days(year(1949) / 12 / 31) + 23h + 59min + 59s, 1s, V_ASN1_GENERALIZEDTIME,
       "19491231235959Z", V_ASN1_UTCTIME, "500101000000Z"},
      // Fractions are dropped, also before 1970.
      {sys_days(year(1970) / 1 / 1) - 500ms, 1500ms, V_ASN1_UTCTIME, "691231235959Z",
       V_ASN1_UTCTIME, "700101000001Z"},
      // A negative duration is added as it is.
      {sys_days(year(2050) / 1 / 1), -1s, V_ASN1_GENERALIZEDTIME, "20500101000000Z",
       V_ASN1_UTCTIME, "491231235959Z"},
      {sys_days(year(1900) / 1 / 1) + 5h + 6min + 7s, 24h * 3650, V_ASN1_GENERALIZEDTIME,
       "19000101050607Z", V_ASN1_GENERALIZEDTIME, "19091230050607Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    CertConfig config = defaultConfig(KeyType::ECDSA, P256);
    config.ValidFrom = c.from;
    config.ValidFor = c.length;
    platform::Result<CertPem> pem = NewCert(config);
    ASSERT_TRUE(pem.ok()) << pem.message();
    Cert cert = parseCert(pem->cert);
    ASSERT_NE(cert, nullptr);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notBefore(cert.get())), c.before_type);
    EXPECT_EQ(text(X509_get0_notBefore(cert.get())), c.before);
    EXPECT_EQ(ASN1_STRING_type(X509_get0_notAfter(cert.get())), c.after_type);
    EXPECT_EQ(text(X509_get0_notAfter(cert.get())), c.after);
  }
}

TEST(NewCertTest, NameAttributesInOrderWithTheirStringTypes) {
  CertConfig config = defaultConfig(KeyType::ECDSA, P256);
  DistinguishedName& name = config.Subject;
  name.country = {"NL"};
  name.organization = {"Acme & Sons", "Acme (Holding)"};
  name.organizational_unit = {"R*D"};
  name.locality = {"Z\xc3\xbcrich"};
  name.province = {"Noord-Holland"};
  name.street_address = {"Main St. 1"};
  name.postal_code = {"1234 AB"};
  name.serial_number = "42";
  name.common_name = "jan@example.org";
  name.extra_names = {{"2.5.4.12", "Engineer, 'senior'"}};
  struct Expected {
    int nid;
    int type;
    const char* value;
  };
  const Expected expected[] = {
      {NID_countryName, V_ASN1_PRINTABLESTRING, "NL"},
      {NID_organizationName, V_ASN1_UTF8STRING, "Acme & Sons"},
      {NID_organizationName, V_ASN1_PRINTABLESTRING, "Acme (Holding)"},
      {NID_organizationalUnitName, V_ASN1_UTF8STRING, "R*D"},
      {NID_localityName, V_ASN1_UTF8STRING, "Z\xc3\xbcrich"},
      {NID_stateOrProvinceName, V_ASN1_PRINTABLESTRING, "Noord-Holland"},
      {NID_streetAddress, V_ASN1_PRINTABLESTRING, "Main St. 1"},
      {NID_postalCode, V_ASN1_PRINTABLESTRING, "1234 AB"},
      {NID_serialNumber, V_ASN1_PRINTABLESTRING, "42"},
      {NID_commonName, V_ASN1_UTF8STRING, "jan@example.org"},
      {NID_title, V_ASN1_PRINTABLESTRING, "Engineer, 'senior'"},
  };
  platform::Result<CertPem> pem = NewCert(config);
  ASSERT_TRUE(pem.ok()) << pem.message();
  Cert cert = parseCert(pem->cert);
  ASSERT_NE(cert, nullptr);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  EXPECT_EQ(der(subject, i2d_X509_NAME), der(X509_get_issuer_name(cert.get()), i2d_X509_NAME));
  ASSERT_EQ(X509_NAME_entry_count(subject), static_cast<int>(std::size(expected)));
  for (int i = 0; i < X509_NAME_entry_count(subject); ++i) {
    SCOPED_TRACE(expected[i].value);
    X509_NAME_ENTRY* entry = X509_NAME_get_entry(subject, i);
    EXPECT_EQ(X509_NAME_ENTRY_set(entry), i);  // one attribute per RDN
    EXPECT_EQ(OBJ_obj2nid(X509_NAME_ENTRY_get_object(entry)), expected[i].nid);
    EXPECT_EQ(ASN1_STRING_type(X509_NAME_ENTRY_get_data(entry)), expected[i].type);
    EXPECT_EQ(text(X509_NAME_ENTRY_get_data(entry)), expected[i].value);
  }
  // The UPN is the common name, unchanged, as a UTF8String.
  platform::Result<std::string> upn = getUPNExtensionValue(name);
  ASSERT_TRUE(upn.ok());
  EXPECT_EQ(text(X509_EXTENSION_get_data(X509_get_ext(cert.get(), 1))), *upn);
}

TEST(NewCertTest, LongCommonNameIsCarriedWhole) {
  CertConfig config = defaultConfig(KeyType::ECDSA, P256);
  config.Subject.common_name = std::string(200, 'n');
  platform::Result<CertPem> pem = NewCert(config);
  ASSERT_TRUE(pem.ok()) << pem.message();
  Cert cert = parseCert(pem->cert);
  ASSERT_NE(cert, nullptr);
  auto* names = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(cert.get(), NID_subject_alt_name, nullptr, nullptr));
  ASSERT_NE(names, nullptr);
  ASSERT_EQ(sk_GENERAL_NAME_num(names), 1);
  GENERAL_NAME* upn = sk_GENERAL_NAME_value(names, 0);
  ASSERT_EQ(upn->type, GEN_OTHERNAME);
  EXPECT_EQ(text(upn->d.otherName->value->value.utf8string), config.Subject.common_name);
  GENERAL_NAMES_free(names);
}

TEST(NewCertTest, TwoCallsGiveDifferentKeysAndSerials) {
  platform::Result<CertPem> first = NewCert(defaultConfig(KeyType::RSA, 1024));
  platform::Result<CertPem> second = NewCert(defaultConfig(KeyType::RSA, 1024));
  ASSERT_TRUE(first.ok() && second.ok());
  // With equal configurations, differences can only come from the random source.
  EXPECT_NE(first->key, second->key);
  Cert a = parseCert(first->cert);
  Cert b = parseCert(second->cert);
  ASSERT_TRUE(a && b);
  EXPECT_NE(ASN1_INTEGER_cmp(X509_get0_serialNumber(a.get()), X509_get0_serialNumber(b.get())), 0);
}

TEST(NewCertTest, FailuresCarryTheirMessages) {
  struct Case {
    const char* what;
    CertConfig config;
    const char* message;
  };
  auto with = [](KeyType method, int size, auto change) {
    CertConfig config = defaultConfig(method, size);
    change(config);
    return config;
  };
  auto same = [](CertConfig&) {};
  const Case cases[] = {
      {"method 0", with(static_cast<KeyType>(0), 2048, same), "Unknown method type to use"},
      {"method 6", with(static_cast<KeyType>(6), P256, same), "Unknown method type to use"},
      {"ecdsa 2048", with(KeyType::ECDSA, 2048, same), "Can't generate ecdsa private key"},
      {"ecdsa -1", with(KeyType::ECDSA, -1, same), "Can't generate ecdsa private key"},
      {"ecdsa 4", with(KeyType::ECDSA, 4, same), "Can't generate ecdsa private key"},
      {"rsa 0", with(KeyType::RSA, 0, same), "Can't generate rsa private key"},
      {"rsa -2048", with(KeyType::RSA, -2048, same), "Can't generate rsa private key"},
      {"rsa 256", with(KeyType::RSA, 256, same), "Can't generate rsa private key"},
      {"common name not UTF-8",
       with(KeyType::ECDSA, P256, [](CertConfig& c) { c.Subject.common_name = "caf\xe9"; }),
       "Can't marshal asn1 encoded invalid UTF-8 string"},
      {"end of validity out of range",
       with(KeyType::ECDSA, P256,
            [](CertConfig& c) { c.ValidFor = std::chrono::nanoseconds::max(); }),
       "Failed to generate cert"},
      {"organization not UTF-8",
       with(KeyType::ECDSA, P256, [](CertConfig& c) { c.Subject.organization = {"\xff"}; }),
       "Failed to generate cert"},
      {"attribute type not an identifier",
       with(KeyType::ECDSA, P256,
            [](CertConfig& c) {
              c.Subject.extra_names = {{"title", "x"}};
            }),
       "Failed to generate cert"},
  };
  for (const Case& c : cases) {
    platform::Result<CertPem> pem = NewCert(c.config);
    ASSERT_FALSE(pem.ok()) << c.what;
    EXPECT_EQ(pem.message(), c.message) << c.what;
  }
}

}  // namespace
}  // namespace tarvik
