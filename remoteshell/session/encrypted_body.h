// The multipart/encrypted body that carries one sealed SOAP message over
// plain HTTP:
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
// is checked against the body before it is used.
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_SESSION_ENCRYPTED_BODY_H_
#define REMOTESHELL_SESSION_ENCRYPTED_BODY_H_

#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace remoteshell::session {

// The Content-Type of a request or answer with such a body.
inline constexpr std::string_view kEncryptedContentType =
    "multipart/encrypted;protocol=\"application/HTTP-SPNEGO-session-encrypted\";"
    "boundary=\"Encrypted Boundary\"";

// Whether `contentType` names this kind of body (media type and protocol,
// compared without regard to case or spaces).
bool IsEncryptedContentType(std::string_view contentType);

struct EncryptedBody {
  std::string bytes;
  size_t signatureOffset = 0;  // where the signature goes
  size_t messageOffset = 0;    // where the message lies, to be sealed in place
  size_t messageSize = 0;
};

// The body for `message` (SOAP, UTF-8), with the message copied in plain
// and a zeroed signature of `signatureSize` bytes.
EncryptedBody FrameEncrypted(std::string_view message, size_t signatureSize);

struct SealedParts {
  std::string originalType;  // e.g. "application/soap+xml;charset=UTF-8"
  std::string_view signature;
  size_t messageOffset = 0;  // of the sealed bytes in the body
  size_t messageSize = 0;
};

// Finds the parts of `body`. Errors name what is wrong: "no opening
// boundary", "no OriginalContent length", "a bad OriginalContent length",
// "no application/octet-stream part", "the signature length is cut off",
// "a signature of N bytes", "the sealed message is cut off", "the closing
// boundary is missing".
platform::Result<SealedParts> ParseEncrypted(std::string_view body, size_t signatureSize);

}  // namespace remoteshell::session

#endif  // REMOTESHELL_SESSION_ENCRYPTED_BODY_H_
