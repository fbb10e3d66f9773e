#include "remoteshell/ntlm/handshake.h"

#include <chrono>
#include <vector>

#include "remoteshell/ntlm/messages.h"
#include "remoteshell/ntlm/text.h"
#include "remoteshell/ntlm/v2.h"

namespace remoteshell::ntlm {
namespace {

using platform::Result;
using platform::Status;

// Seconds between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 11644473600ULL;
// NTLM states the length of each field in 16 bits, so this is the longest one that can be
// described.
constexpr size_t kMaximumField = 0xFFFF;

uint64_t get64(std::string_view bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return value;
}

uint32_t get32(std::string_view bytes) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[i]);
  return value;
}

std::string bytes32(uint32_t value) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

}  // namespace

// Used twice: as the offer in the negotiate message and as the mask on the service's flags in
// Authenticate. A flag added here is therefore both offered and accepted.
uint32_t ClientFlags() {
  return kNegotiateUnicode | kNegotiateOem | kRequestTarget | kNegotiateSign | kNegotiateSeal |
         kNegotiateNtlm |
         kNegotiateAlwaysSign | kNegotiateExtendedSessionSecurity | kNegotiateVersion |
         kNegotiate128 | kNegotiateKeyExch | kNegotiate56;
}

// Splits at the first backslash: LAB\svc gives domain LAB and user svc. Without one the domain
// stays empty and the whole name is the user, including a form like svc@lab.
Credentials SplitUserName(std::string_view name, std::string_view password) {
  Credentials credentials;
  credentials.password = std::string(password);
  const size_t slash = name.find('\\');
  if (slash == std::string_view::npos) {
    credentials.user = std::string(name);
  } else {
    credentials.domain = std::string(name.substr(0, slash));
    credentials.user = std::string(name.substr(slash + 1));
  }
  return credentials;
}

std::string NegotiateMessage(const Credentials& credentials) {
  return EncodeNegotiate(ClientFlags(), credentials.domain);
}

// Counts 100-nanosecond ticks since 1601, the unit of NTLM timestamps. The start of 1970 comes out
// as 116444736000000000.
uint64_t FileTimeNow() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count() / 100;
  return static_cast<uint64_t>(ticks) + kEpochDifference * 10000000ULL;
}

// For callers that need just the message; the session key and flags that Authenticate also returns
// are dropped here.
Result<std::string> AnswerChallenge(const NtlmCrypto& crypto, const Credentials& credentials,
                                    std::string_view negotiate, std::string_view challenge,
                                    HandshakeInputs inputs) {
  Result<Authentication> answer =
      Authenticate(crypto, credentials, negotiate, challenge, std::move(inputs));
  if (!answer.ok()) return answer.status();
  return std::move(answer->message);
}

Result<Authentication> Authenticate(const NtlmCrypto& crypto, const Credentials& credentials,
                                    std::string_view negotiate, std::string_view challenge,
                                    HandshakeInputs inputs) {
  Result<ChallengeMessage> decoded = DecodeChallenge(challenge);
  if (!decoded.ok()) return decoded.status();
  if ((decoded->flags & kNegotiateNtlm) == 0 || (decoded->flags & kNegotiateUnicode) == 0) {
    return Status::Error("NTLM challenge: the service offers no NTLM with Unicode");
  }
  std::vector<AvPair> pairs;
  if (!decoded->target_info.empty()) {
    Result<std::vector<AvPair>> parsed = DecodeAvPairs(decoded->target_info);
    if (!parsed.ok()) return parsed.status();
    pairs = std::move(*parsed);
  }

  // The service's own clock wins over ours; with it, the LMv2 response is
  // left out (all zeros).
  std::optional<uint64_t> service_time;
  bool has_flags = false;
  for (AvPair& pair : pairs) {
    if (pair.id == kMsvAvTimestamp) {
      if (pair.value.size() != 8) return Status::Error("NTLM challenge: bad timestamp");
      service_time = get64(pair.value);
    } else if (pair.id == kMsvAvFlags) {
      if (pair.value.size() != 4) return Status::Error("NTLM challenge: bad flags pair");
      pair.value = bytes32(get32(pair.value) | kAvFlagMicPresent);
      has_flags = true;
    }
  }
  if (!has_flags) pairs.push_back({kMsvAvFlags, bytes32(kAvFlagMicPresent)});
  if (!inputs.channel_bindings.empty()) {
    if (inputs.channel_bindings.size() != 16) {
      return Status::Error("NTLM: a channel bindings hash is 16 bytes");
    }
    pairs.push_back({kMsvAvChannelBindings, inputs.channel_bindings});
    pairs.push_back({kMsvAvTargetName, Utf16le(inputs.target_name)});
  }

  if (inputs.client_challenge.empty()) {
    Result<std::string> random = crypto.RandomBytes(8);
    if (!random.ok()) return random.status();
    inputs.client_challenge = std::move(*random);
  }
  NtlmV2Input v2;
  v2.user = credentials.user;
  v2.domain = credentials.domain;
  v2.password = credentials.password;
  v2.server_challenge = decoded->server_challenge;
  v2.client_challenge = inputs.client_challenge;
  v2.timestamp = service_time ? *service_time : (inputs.now ? *inputs.now : FileTimeNow());
  v2.target_info = EncodeAvPairs(pairs);
  Result<NtlmV2Output> response = ComputeNtlmV2(crypto, v2);
  if (!response.ok()) return response.status();

  AuthenticateMessage message;
  message.flags = decoded->flags & ClientFlags() & ~kNegotiateOem;
  message.lm_challenge_response =
      service_time ? std::string(24, '\0') : response->lm_challenge_response;
  message.nt_challenge_response = response->nt_challenge_response;
  message.domain = Utf16le(credentials.domain);
  message.user = Utf16le(credentials.user);

  // For NTLMv2 the key exchange key is the session base key. A key of our
  // own travels only when there is session security to use it.
  std::string exported_key = response->session_base_key;
  if ((message.flags & kNegotiateKeyExch) != 0 &&
      (message.flags & (kNegotiateSign | kNegotiateSeal)) != 0) {
    if (inputs.exported_session_key.empty()) {
      Result<std::string> random = crypto.RandomBytes(16);
      if (!random.ok()) return random.status();
      inputs.exported_session_key = std::move(*random);
    }
    Result<std::string> encrypted =
        crypto.Rc4(response->session_base_key, inputs.exported_session_key);
    if (!encrypted.ok()) return encrypted.status();
    message.encrypted_random_session_key = std::move(*encrypted);
    exported_key = inputs.exported_session_key;
  }
  if (message.nt_challenge_response.size() > kMaximumField ||
      message.domain.size() > kMaximumField || message.user.size() > kMaximumField) {
    return Status::Error("NTLM: user name, domain or target info too long");
  }

  std::string authenticate = EncodeAuthenticate(message);
  std::string transcript(negotiate);
  transcript.append(challenge);
  transcript.append(authenticate);
  Result<std::string> mic = crypto.HmacMd5(exported_key, transcript);
  if (!mic.ok()) return mic.status();
  authenticate.replace(kMicOffset, kMicSize, *mic);
  return Authentication{std::move(authenticate), std::move(exported_key), message.flags};
}

}  // namespace remoteshell::ntlm
