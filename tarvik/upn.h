// The user principal name (UPN) that the client certificate carries in its
// subject alternative name, as DER bytes.
//
// The value is a GeneralNames holding one otherName: the UPN name type
// 1.3.6.1.4.1.311.20.2.3 and an explicitly tagged UTF8String with the text.
//
// Thread safety: pure functions.
#ifndef TARVIK_UPN_H_
#define TARVIK_UPN_H_

#include <string>
#include <string_view>

#include "platform/status/status.h"
#include "tarvik/certgen_types.h"

namespace tarvik {

// Dotted forms of the two object identifiers the certificate uses.
inline constexpr char szOID[] = "1.3.6.1.4.1.311.20.2.3";
inline constexpr char subjAltName[] = "2.5.29.17";

// Returns the DER bytes of the GeneralNames whose UPN is subject.CommonName,
// unchanged (an empty common name gives an empty UTF8String). Fails with
// "invalid UTF-8 string" when the common name is not UTF-8.
platform::Result<std::string> getUPNExtensionValue(const DistinguishedName& subject);

// Whether text is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view text);

}  // namespace tarvik

#endif  // TARVIK_UPN_H_
