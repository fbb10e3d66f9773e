#include "remoteshell/ntlm/messages.h"

namespace remoteshell::ntlm {
namespace {

using platform::Result;
using platform::Status;

// The explicit length keeps the trailing NUL, which is part of the 8-byte signature.
constexpr std::string_view kSignature("NTLMSSP\0", 8);
constexpr uint32_t kNegotiateType = 1;
constexpr uint32_t kChallengeType = 2;
constexpr uint32_t kAuthenticateType = 3;
// Version field: 6.1 build 7601, NTLM revision 15.
constexpr char kVersion[8] = {6, 1, '\xb1', 0x1d, 0, 0, 0, 15};

void put16(std::string* out, uint16_t value) {
  out->push_back(static_cast<char>(value & 0xFF));
  out->push_back(static_cast<char>(value >> 8));
}

void put32(std::string* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint16_t get16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) |
                               (static_cast<uint8_t>(bytes[at + 1]) << 8));
}

uint32_t get32(std::string_view bytes, size_t at) {
  return static_cast<uint32_t>(get16(bytes, at)) |
         (static_cast<uint32_t>(get16(bytes, at + 2)) << 16);
}

// A security buffer: length, maximum length, offset into the message.
void putField(std::string* out, size_t length, size_t offset) {
  put16(out, static_cast<uint16_t>(length));
  put16(out, static_cast<uint16_t>(length));
  put32(out, static_cast<uint32_t>(offset));
}

// The bytes a security buffer at `at` points to, checked against the message.
Result<std::string> getField(std::string_view message, size_t at, const char* name) {
  const uint16_t length = get16(message, at);
  const uint32_t offset = get32(message, at + 4);
  if (length == 0) return std::string();
  if (offset > message.size() || length > message.size() - offset) {
    return Status::Errorf("NTLM challenge: %s lies outside the message", name);
  }
  return std::string(message.substr(offset, length));
}

}  // namespace

Result<std::vector<AvPair>> DecodeAvPairs(std::string_view bytes) {
  std::vector<AvPair> pairs;
  size_t at = 0;
  while (true) {
    if (bytes.size() - at < 4) return Status::Error("NTLM target info is truncated");
    const uint16_t id = get16(bytes, at);
    const uint16_t length = get16(bytes, at + 2);
    at += 4;
    if (id == kMsvAvEOL) return pairs;
    if (bytes.size() - at < length) return Status::Error("NTLM target info is truncated");
    pairs.push_back({id, std::string(bytes.substr(at, length))});
    at += length;
  }
}

std::string EncodeAvPairs(const std::vector<AvPair>& pairs) {
  std::string out;
  for (const AvPair& pair : pairs) {
    if (pair.id == kMsvAvEOL) continue;
    put16(&out, pair.id);
    put16(&out, static_cast<uint16_t>(pair.value.size()));
    out.append(pair.value);
  }
  put32(&out, 0);
  return out;
}

std::string EncodeNegotiate(uint32_t flags, std::string_view domain) {
  constexpr size_t kHeaderSize = 40;  // signature, type, flags, two fields, version
  if (!domain.empty()) flags |= kNegotiateOemDomainSupplied;
  std::string out(kSignature);
  put32(&out, kNegotiateType);
  put32(&out, flags | kNegotiateVersion);
  putField(&out, domain.size(), kHeaderSize);
  putField(&out, 0, kHeaderSize + domain.size());
  out.append(kVersion, sizeof kVersion);
  out.append(domain);
  return out;
}

Result<ChallengeMessage> DecodeChallenge(std::string_view bytes) {
  constexpr size_t kMinimumSize = 32;  // up to and including the reserved field
  constexpr size_t kWithTargetInfo = 48;
  if (bytes.size() < kMinimumSize || bytes.substr(0, 8) != kSignature) {
    return Status::Error("NTLM challenge: not an NTLM message");
  }
  if (get32(bytes, 8) != kChallengeType) {
    return Status::Error("NTLM challenge: wrong message type");
  }
  ChallengeMessage challenge;
  challenge.flags = get32(bytes, 20);
  challenge.server_challenge = std::string(bytes.substr(24, 8));
  // The target name is not used, but a field that points outside the
  // message makes the message malformed.
  if (Result<std::string> name = getField(bytes, 12, "target name"); !name.ok()) {
    return name.status();
  }
  if ((challenge.flags & kNegotiateTargetInfo) != 0 && bytes.size() >= kWithTargetInfo) {
    Result<std::string> info = getField(bytes, 40, "target info");
    if (!info.ok()) return info.status();
    challenge.target_info = std::move(*info);
  }
  return challenge;
}

std::string EncodeAuthenticate(const AuthenticateMessage& message) {
  const std::string* payload[] = {&message.lm_challenge_response,
                                  &message.nt_challenge_response,
                                  &message.domain,
                                  &message.user,
                                  &message.workstation,
                                  &message.encrypted_random_session_key};
  std::string out(kSignature);
  put32(&out, kAuthenticateType);
  size_t offset = kMicOffset + kMicSize;
  for (const std::string* field : payload) {
    putField(&out, field->size(), offset);
    offset += field->size();
  }
  put32(&out, message.flags | kNegotiateVersion);
  out.append(kVersion, sizeof kVersion);
  out.append(kMicSize, '\0');
  for (const std::string* field : payload) out.append(*field);
  return out;
}

}  // namespace remoteshell::ntlm
