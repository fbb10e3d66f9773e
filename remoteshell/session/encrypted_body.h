// The multipart/encrypted body that carries one sealed SOAP message over
// plain HTTP, under NTLM or Kerberos (the protocol names which context
// sealed it: SPNEGO for NTLM and Negotiate, Kerberos for the raw scheme):
//
//   --Encrypted Boundary\r\n
//   \tContent-Type: application/HTTP-SPNEGO-session-encrypted\r\n
//   \tOriginalContent: type=application/soap+xml;charset=UTF-8;Length=N\r\n
//   --Encrypted Boundary\r\n
//   \tContent-Type: application/octet-stream\r\n
//   <signature length, 4 bytes little-endian><signature><N sealed bytes>
//   --Encrypted Boundary--\r\n
//
// FrameEncrypted writes exactly this. ParseEncrypted reads what a service
// sends more loosely: it finds the two parts by their boundary and header
// lines (header names in any case, with or without the leading tab, CRLF or
// LF line ends, a blank line before the binary data) and takes the sealed
// bytes by the OriginalContent length, never by fixed offsets. Every length
// is checked against the body before it is used. The signature (NTLM) or
// token header (Kerberos) has the length its field gives: a fixed one for
// NTLM, any that fits the body for Kerberos, whose length depends on the
// cipher.
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_SESSION_ENCRYPTED_BODY_H_
#define REMOTESHELL_SESSION_ENCRYPTED_BODY_H_

#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace remoteshell::session {

inline constexpr std::string_view kSpnegoProtocol = "application/HTTP-SPNEGO-session-encrypted";
inline constexpr std::string_view kKerberosProtocol =
    "application/HTTP-Kerberos-session-encrypted";

// The Content-Type of a request or answer with such a body.
inline constexpr std::string_view kEncryptedContentType =
    "multipart/encrypted;protocol=\"application/HTTP-SPNEGO-session-encrypted\";"
    "boundary=\"Encrypted Boundary\"";
// The same for `protocol`.
std::string EncryptedContentType(std::string_view protocol);

// Whether `content_type` names this kind of body under `protocol` (media
// type and protocol, compared without regard to case or spaces).
bool IsEncryptedContentType(std::string_view content_type,
                            std::string_view protocol = kSpnegoProtocol);

// For ParseEncrypted: a signature of the length its field gives.
inline constexpr size_t kAnySignatureSize = static_cast<size_t>(-1);

struct EncryptedBody {
  std::string bytes;
  size_t signature_offset = 0;  // where the signature goes
  size_t message_offset = 0;    // where the message lies, to be sealed in place
  size_t message_size = 0;
};

// The body for `message` (SOAP, UTF-8), with the message copied in plain
// and a zeroed signature of `signature_size` bytes.
EncryptedBody FrameEncrypted(std::string_view message, size_t signature_size,
                             std::string_view protocol = kSpnegoProtocol);

struct SealedParts {
  std::string original_type;  // e.g. "application/soap+xml;charset=UTF-8"
  std::string_view signature;
  size_t message_offset = 0;  // of the sealed bytes in the body
  size_t message_size = 0;
};

// Finds the parts of `body`. Errors name what is wrong: "no opening
// boundary", "no OriginalContent length", "a bad OriginalContent length",
// "no application/octet-stream part", "the signature length is cut off",
// "a signature of N bytes", "the sealed message is cut off", "the closing
// boundary is missing". `signature_size` is the one expected, or
// kAnySignatureSize.
platform::Result<SealedParts> ParseEncrypted(std::string_view body, size_t signature_size);

}  // namespace remoteshell::session

#endif  // REMOTESHELL_SESSION_ENCRYPTED_BODY_H_
