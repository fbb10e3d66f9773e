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

bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    int extra;
    std::uint32_t code;
    std::uint32_t minimum;
    if ((lead & 0xe0) == 0xc0) {
      extra = 1, code = lead & 0x1f, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      extra = 2, code = lead & 0x0f, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = (code << 6) | (next & 0x3f);
    }
    if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
    i += extra + 1;
  }
  return true;
}

platform::Result<std::string> getUPNExtensionValue(const DistinguishedName& subject) {
  const std::string& upn = subject.CommonName;
  if (!isValidUtf8(upn)) return platform::Status::Error("invalid UTF-8 string");
  std::string oid = tagged(0x06, std::string_view(kUpnOidContent, sizeof(kUpnOidContent) - 1));
  std::string otherName = tagged(0xa0, oid + tagged(0xa0, tagged(0x0c, upn)));
  return tagged(0x30, otherName);
}

}  // namespace tarvik
