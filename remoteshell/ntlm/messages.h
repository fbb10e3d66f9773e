// The three NTLM messages as bytes: NEGOTIATE (built), CHALLENGE (parsed) and
// AUTHENTICATE (built), and the AV pair lists of the target information.
//
// DecodeChallenge reads what a service sent, so it checks every length and
// offset against the message before it touches the bytes; a malformed
// message is an error, never a read outside the buffer.
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_NTLM_MESSAGES_H_
#define REMOTESHELL_NTLM_MESSAGES_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"

namespace remoteshell::ntlm {

// Negotiate flags.
inline constexpr uint32_t kNegotiateUnicode = 0x00000001;
inline constexpr uint32_t kNegotiateOem = 0x00000002;
inline constexpr uint32_t kRequestTarget = 0x00000004;
inline constexpr uint32_t kNegotiateSign = 0x00000010;
inline constexpr uint32_t kNegotiateSeal = 0x00000020;
inline constexpr uint32_t kNegotiateNtlm = 0x00000200;
inline constexpr uint32_t kNegotiateOemDomainSupplied = 0x00001000;
inline constexpr uint32_t kNegotiateAlwaysSign = 0x00008000;
inline constexpr uint32_t kNegotiateExtendedSessionSecurity = 0x00080000;
inline constexpr uint32_t kNegotiateTargetInfo = 0x00800000;
inline constexpr uint32_t kNegotiateVersion = 0x02000000;
inline constexpr uint32_t kNegotiate128 = 0x20000000;
inline constexpr uint32_t kNegotiateKeyExch = 0x40000000;
inline constexpr uint32_t kNegotiate56 = 0x80000000;

// AV pair identifiers.
inline constexpr uint16_t kMsvAvEOL = 0;
inline constexpr uint16_t kMsvAvNbComputerName = 1;
inline constexpr uint16_t kMsvAvNbDomainName = 2;
inline constexpr uint16_t kMsvAvDnsComputerName = 3;
inline constexpr uint16_t kMsvAvDnsDomainName = 4;
inline constexpr uint16_t kMsvAvFlags = 6;
inline constexpr uint16_t kMsvAvTimestamp = 7;
inline constexpr uint16_t kMsvAvTargetName = 9;
inline constexpr uint16_t kMsvAvChannelBindings = 10;

// MsvAvFlags bit: the AUTHENTICATE message carries a MIC.
inline constexpr uint32_t kAvFlagMicPresent = 0x00000002;

// Where the MIC sits in an AUTHENTICATE message built here.
inline constexpr size_t kMicOffset = 72;
inline constexpr size_t kMicSize = 16;

struct AvPair {
  uint16_t id = 0;
  std::string value;
};

// The pairs before MsvAvEOL. Fails on a truncated list or one without EOL.
platform::Result<std::vector<AvPair>> DecodeAvPairs(std::string_view bytes);
// The pairs followed by MsvAvEOL. Pairs with id MsvAvEOL are skipped.
std::string EncodeAvPairs(const std::vector<AvPair>& pairs);

// The NEGOTIATE message with `flags`; an OEM domain name is carried when
// `domain` is not empty (and kNegotiateOemDomainSupplied is then set).
std::string EncodeNegotiate(uint32_t flags, std::string_view domain);

struct ChallengeMessage {
  uint32_t flags = 0;
  std::string server_challenge;  // 8 bytes
  std::string target_info;       // raw AV pair bytes; empty when absent
};

platform::Result<ChallengeMessage> DecodeChallenge(std::string_view bytes);

struct AuthenticateMessage {
  uint32_t flags = 0;
  std::string lm_challenge_response;
  std::string nt_challenge_response;
  std::string domain;       // UTF-16LE
  std::string user;         // UTF-16LE
  std::string workstation;  // UTF-16LE
  std::string encrypted_random_session_key;
};

// Lays out the message with a Version field and a zeroed MIC field at
// kMicOffset, then the payload.
std::string EncodeAuthenticate(const AuthenticateMessage& message);

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_MESSAGES_H_
