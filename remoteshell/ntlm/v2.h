// The NTLMv2 computation: the NT one-way function (NTOWFv2), the NTLMv2 and
// LMv2 responses and the session base key, from the user's credentials, the
// service's challenge, a client challenge, a timestamp and the target
// information that goes into the response blob.
//
// Thread safety: pure functions over an immutable NtlmCrypto.
#ifndef REMOTESHELL_NTLM_V2_H_
#define REMOTESHELL_NTLM_V2_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/status/status.h"
#include "remoteshell/ntlm/crypto.h"

namespace remoteshell::ntlm {

// HMAC-MD5(MD4(UTF-16LE(password)), UTF-16LE(upper-case(user) + domain)).
// Texts are UTF-8.
platform::Result<std::string> NTOWFv2(const NtlmCrypto& crypto, std::string_view password,
                                      std::string_view user, std::string_view domain);

struct NtlmV2Input {
  std::string user;             // UTF-8
  std::string domain;           // UTF-8
  std::string password;         // UTF-8
  std::string server_challenge;  // 8 bytes
  std::string client_challenge;  // 8 bytes
  uint64_t timestamp = 0;       // FILETIME: 100 ns units since 1601-01-01 UTC
  std::string target_info;      // AV pairs for the blob, MsvAvEOL included
};

struct NtlmV2Output {
  std::string response_key_nt;        // NTOWFv2
  std::string nt_proof_str;           // 16 bytes
  std::string nt_challenge_response;  // NTProofStr followed by the blob
  std::string lm_challenge_response;  // LMv2: 16 bytes of HMAC and the client challenge
  std::string session_base_key;       // HMAC-MD5(ResponseKeyNT, NTProofStr)
};

platform::Result<NtlmV2Output> ComputeNtlmV2(const NtlmCrypto& crypto, const NtlmV2Input& input);

// The blob that follows NTProofStr: version 1.1, six zero bytes, the
// timestamp, the client challenge, four zero bytes, the target information
// and four zero bytes.
std::string NtlmV2Blob(uint64_t timestamp, std::string_view client_challenge,
                       std::string_view target_info);

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_V2_H_
