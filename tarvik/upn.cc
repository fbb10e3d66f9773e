// The GeneralNames value is small and fixed in shape, so it is written here
// byte by byte rather than through a general ASN.1 encoder:
//
//   30 len                      GeneralNames (SEQUENCE)
//     A0 len                    otherName, implicit [0], constructed
//       06 0A 2B..03            type-id 1.3.6.1.4.1.311.20.2.3
//       A0 len                  value, explicit [0]
//         0C len <bytes>        UTF8String
//
// Lengths are DER definite lengths: one byte below 128, otherwise 0x80 plus
// the count of big-endian length bytes that follow.
#include "tarvik/upn.h"

#include <cstddef>
#include <cstdint>

#include "platform/utf8/utf8.h"

namespace tarvik {
namespace {

// The content bytes of the OBJECT IDENTIFIER 1.3.6.1.4.1.311.20.2.3.
constexpr char kUpnOidContent[] = "\x2b\x06\x01\x04\x01\x82\x37\x14\x02\x03";

void appendLength(std::string* out, std::size_t length) {
  if (length < 0x80) {
    out->push_back(static_cast<char>(length));
    return;
  }
  unsigned char bytes[sizeof(std::size_t)];
  int count = 0;
  for (; length != 0; length >>= 8) bytes[count++] = static_cast<unsigned char>(length & 0xff);
  out->push_back(static_cast<char>(0x80 | count));
  while (count > 0) out->push_back(static_cast<char>(bytes[--count]));
}

std::string tagged(std::uint8_t tag, std::string_view content) {
  std::string out(1, static_cast<char>(tag));
  appendLength(&out, content.size());
  out.append(content);
  return out;
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const platform::utf8::Rune rune = platform::utf8::DecodeRune(text, i);
    // A stray byte decodes as one replacement character of length 1.
    if (rune.code_point == platform::utf8::kReplacement && rune.length == 1) return false;
    i += rune.length;
  }
  return true;
}

platform::Result<std::string> getUPNExtensionValue(const DistinguishedName& subject) {
  const std::string& upn = subject.common_name;
  if (!IsValidUtf8(upn)) return platform::Status::Error("invalid UTF-8 string");
  std::string oid = tagged(0x06, std::string_view(kUpnOidContent, sizeof(kUpnOidContent) - 1));
  std::string other_name = tagged(0xa0, oid + tagged(0xa0, tagged(0x0c, upn)));
  return tagged(0x30, other_name);
}

}  // namespace tarvik
