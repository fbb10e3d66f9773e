// Distinguished names and validity times in the forms the certificate is
// written with.
//
// Thread safety: pure functions.
#ifndef TARVIK_CERTGEN_NAME_H_
#define TARVIK_CERTGEN_NAME_H_

#include <openssl/asn1.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/openssl/openssl.h"
#include "platform/status/status.h"
#include "tarvik/certgen_types.h"

namespace tarvik {

using X509Name = platform::openssl::Owned<X509_NAME, X509_NAME_free>;

// Whether every byte of text is one of the PrintableString characters:
// letters, digits, space and ' ( ) + , - . / : = ?
bool IsPrintableString(std::string_view text);

// The name with one relative distinguished name per value, in the order of
// the fields of DistinguishedName; each value is a PrintableString when
// IsPrintableString allows it and a UTF8String otherwise. Fails on a value
// that is not UTF-8 or an attribute type that is not a dotted identifier.
platform::Result<X509Name> BuildName(const DistinguishedName& subject);

// The validity-time text of t in UTC, fractions of a second dropped:
// UTCTime "YYMMDDHHMMSSZ" for the years 1950 to 2049, GeneralizedTime
// "YYYYMMDDHHMMSSZ" otherwise. Only the years 0 to 9999 can be written.
struct ValidityTime {
  int type;  // V_ASN1_UTCTIME or V_ASN1_GENERALIZEDTIME
  std::string text;
};
platform::Result<ValidityTime> FormatValidityTime(TimePoint t);

}  // namespace tarvik

#endif  // TARVIK_CERTGEN_NAME_H_
