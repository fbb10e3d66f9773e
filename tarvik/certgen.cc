// NewCert builds the certificate through the library's X509 objects but
// fixes every encoding choice itself: the string type of each name
// attribute, the time type of each validity bound, and the value bytes of
// both extensions. What the library adds on its own is only the structure
// around them and the signature.
#include "tarvik/certgen.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <optional>

#include "platform/openssl/openssl.h"
#include "tarvik/certgen_keys.h"
#include "tarvik/certgen_name.h"
#include "tarvik/upn.h"

namespace tarvik {
namespace {

using platform::Status;

using platform::openssl::Owned;
using Bignum = Owned<BIGNUM, BN_free>;
using Asn1String = Owned<ASN1_STRING, ASN1_STRING_free>;

// The DER value of an extended key usage that allows client authentication
// only: SEQUENCE { OBJECT IDENTIFIER 1.3.6.1.5.5.7.3.2 }.
constexpr unsigned char kClientAuthUsage[] = {0x30, 0x0a, 0x06, 0x08, 0x2b, 0x06,
                                              0x01, 0x05, 0x05, 0x07, 0x03, 0x02};

// Adds with an overflow check, since signed overflow would be undefined. A 64-bit count of
// nanoseconds reaches about 292 years from the epoch, so a start 50 years after it plus a length
// of 250 years gives nullopt.
std::optional<TimePoint> addDuration(TimePoint from, std::chrono::nanoseconds length) {
  std::chrono::nanoseconds::rep sum;
  if (__builtin_add_overflow(from.time_since_epoch().count(), length.count(), &sum)) {
    return std::nullopt;
  }
  return TimePoint(std::chrono::nanoseconds(sum));
}

// A uniformly random integer in [0, 2^160).
platform::Result<Bignum> drawSerial() {
  Bignum bound(BN_new());
  Bignum serial(BN_new());
  // A new BIGNUM is zero, so setting bit 160 makes the bound exactly 2^160. BN_rand_range leaves
  // the bound itself out.
  if (bound == nullptr || serial == nullptr || BN_set_bit(bound.get(), 160) != 1 ||
      BN_rand_range(serial.get(), bound.get()) != 1) {
    return Status::Error(platform::openssl::TakeError("random source failed"));
  }
  return serial;
}

bool setTime(X509* cert, TimePoint t, bool not_before) {
  platform::Result<ValidityTime> time = FormatValidityTime(t);
  if (!time.ok()) return false;
  Asn1String value(ASN1_STRING_type_new(time->type));
  if (value == nullptr ||
      ASN1_STRING_set(value.get(), time->text.data(), static_cast<int>(time->text.size())) != 1) {
    return false;
  }
  return not_before ? X509_set1_notBefore(cert, value.get()) == 1
                    : X509_set1_notAfter(cert, value.get()) == 1;
}

// Wraps an already encoded value in an OCTET STRING and adds it as a non-critical extension. The
// library copies the type, the value and the extension, so the caller keeps its own. Position -1
// appends, which makes the order of calls the order in the certificate.
bool addExtension(X509* cert, const ASN1_OBJECT* type, const unsigned char* der, int length) {
  Asn1String value(ASN1_OCTET_STRING_new());
  if (value == nullptr || ASN1_OCTET_STRING_set(value.get(), der, length) != 1) return false;
  Owned<X509_EXTENSION, X509_EXTENSION_free> extension(
      X509_EXTENSION_create_by_OBJ(nullptr, type, /*crit=*/0, value.get()));
  return extension != nullptr && X509_add_ext(cert, extension.get(), -1) == 1;
}

// RSA gets SHA-256 whatever the key size. Otherwise the digest follows the curve: P384 gives
// SHA-384, P521 gives SHA-512, and other sizes give SHA-256. RSA is tested first because SizeT
// names a curve only for the other key type.
const EVP_MD* signatureDigest(const CertConfig& config) {
  if (config.Method == KeyType::RSA) return EVP_sha256();
  switch (config.SizeT) {
    case P384: return EVP_sha384();
    case P521: return EVP_sha512();
    default: return EVP_sha256();
  }
}

// Steps 5 and 6: the certificate, signed with its own key.
platform::Result<std::string> createCertificate(const CertConfig& config, TimePoint not_after,
                                                const BIGNUM* serial, const std::string& upn,
                                                EVP_PKEY* key) {
  Owned<X509, X509_free> cert(X509_new());
  platform::Result<X509Name> name = BuildName(config.Subject);
  Owned<ASN1_INTEGER, ASN1_INTEGER_free> serial_number(BN_to_ASN1_INTEGER(serial, nullptr));
  Owned<ASN1_OBJECT, ASN1_OBJECT_free> san_type(OBJ_txt2obj(subjAltName, 1));
  Pkey public_key = getPublicKey(key);
  bool ok =
      cert != nullptr && name.ok() && serial_number != nullptr && san_type != nullptr &&
      public_key != nullptr && X509_set_version(cert.get(), X509_VERSION_3) == 1 &&
      X509_set_serialNumber(cert.get(), serial_number.get()) == 1 &&
      X509_set_subject_name(cert.get(), name->get()) == 1 &&
      X509_set_issuer_name(cert.get(), name->get()) == 1 &&
      setTime(cert.get(), config.ValidFrom, /*not_before=*/true) &&
      setTime(cert.get(), not_after, /*not_before=*/false) &&
      addExtension(cert.get(), OBJ_nid2obj(NID_ext_key_usage), kClientAuthUsage,
                   sizeof(kClientAuthUsage)) &&
      addExtension(cert.get(), san_type.get(), reinterpret_cast<const unsigned char*>(upn.data()),
                   static_cast<int>(upn.size())) &&
      X509_set_pubkey(cert.get(), public_key.get()) == 1 &&
      X509_sign(cert.get(), key, signatureDigest(config)) > 0;
  unsigned char* der = nullptr;
  int length = ok ? i2d_X509(cert.get(), &der) : 0;
  if (length <= 0) {
    ERR_clear_error();
    return Status::Error("certificate creation failed");
  }
  std::string result(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return result;
}

}  // namespace

platform::Result<CertPem> NewCert(const CertConfig& config) {
  std::optional<TimePoint> not_after = addDuration(config.ValidFrom, config.ValidFor);

  platform::Result<Pkey> key = Status::Error("");
  switch (config.Method) {
    case KeyType::RSA:
      key = genKeyRsa(config.SizeT);
      if (!key.ok()) return Status::Error("Can't generate rsa private key");
      break;
    case KeyType::ECDSA:
      key = genKeyEcdsa(config.SizeT);
      if (!key.ok()) return Status::Error("Can't generate ecdsa private key");
      break;
    default:
      return Status::Error("Unknown method type to use");
  }

  platform::Result<std::string> upn = getUPNExtensionValue(config.Subject);
  if (!upn.ok()) return Status::Errorf("Can't marshal asn1 encoded %s", upn.message().c_str());

  platform::Result<Bignum> serial = drawSerial();
  if (!serial.ok()) {
    return Status::Errorf("Failed to generate serial number: %s", serial.message().c_str());
  }

  // An end of validity beyond the range of TimePoint cannot be written.
  if (!not_after) return Status::Error("Failed to generate cert");
  platform::Result<std::string> der =
      createCertificate(config, *not_after, serial->get(), *upn, key->get());
  if (!der.ok()) return Status::Error("Failed to generate cert");

  platform::Result<std::string> cert_pem = PemEncode("CERTIFICATE", *der);
  if (!cert_pem.ok()) return Status::Error("Failed to generate cert");

  platform::Result<std::string> key_pem = exportPrivKeyToPem(key->get());
  if (!key_pem.ok()) return Status::Error("Failed to export priv key");

  return CertPem{std::move(*cert_pem), std::move(*key_pem)};
}

}  // namespace tarvik
