/*
 * Derives one HMAC key from the password, user and domain, then keys three further HMACs with it.
 * ComputeNtlmV2 runs its steps in a fixed order: the key, the blob, the proof over server
 * challenge and blob, the LM response, and last the session key, which needs the proof. The first
 * failing step ends the computation with its status.
 */
#include "remoteshell/ntlm/v2.h"

#include "platform/unicode/unicode.h"
#include "remoteshell/ntlm/text.h"

namespace remoteshell::ntlm {

using platform::Result;
using platform::Status;

Result<std::string> NTOWFv2(const NtlmCrypto& crypto, std::string_view password,
                            std::string_view user, std::string_view domain) {
  Result<std::string> nt_hash = crypto.Md4(Utf16le(password));
  if (!nt_hash.ok()) return nt_hash.status();
  std::string identity = platform::unicode::ToUpper(user);
  // The domain is appended after the upper-casing, so its case still counts in the key.
  identity.append(domain);
  return crypto.HmacMd5(*nt_hash, Utf16le(identity));
}

std::string NtlmV2Blob(uint64_t timestamp, std::string_view clientChallenge,
                       std::string_view targetInfo) {
  std::string blob = {'\x01', '\x01', 0, 0, 0, 0, 0, 0};
  // Least significant byte first: 0x0102 becomes 02 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) blob.push_back(static_cast<char>((timestamp >> (8 * i)) & 0xFF));
  blob.append(clientChallenge);
  blob.append(4, '\0');
  blob.append(targetInfo);
  blob.append(4, '\0');
  return blob;
}

Result<NtlmV2Output> ComputeNtlmV2(const NtlmCrypto& crypto, const NtlmV2Input& input) {
  if (input.serverChallenge.size() != 8 || input.clientChallenge.size() != 8) {
    return Status::Error("NTLM challenges must be 8 bytes");
  }
  NtlmV2Output out;
  Result<std::string> key = NTOWFv2(crypto, input.password, input.user, input.domain);
  if (!key.ok()) return key.status();
  out.responseKeyNT = std::move(*key);

  const std::string blob = NtlmV2Blob(input.timestamp, input.clientChallenge, input.targetInfo);
  Result<std::string> proof = crypto.HmacMd5(out.responseKeyNT, input.serverChallenge + blob);
  if (!proof.ok()) return proof.status();
  out.ntProofStr = std::move(*proof);
  // The blob sent must be the very bytes the proof was computed over, since the receiver
  // recomputes the HMAC from them.
  out.ntChallengeResponse = out.ntProofStr + blob;

  // NTOWFv2 and LMOWFv2 are the same function.
  Result<std::string> lm =
      crypto.HmacMd5(out.responseKeyNT, input.serverChallenge + input.clientChallenge);
  if (!lm.ok()) return lm.status();
  out.lmChallengeResponse = std::move(*lm) + input.clientChallenge;

  Result<std::string> session = crypto.HmacMd5(out.responseKeyNT, out.ntProofStr);
  if (!session.ok()) return session.status();
  out.sessionBaseKey = std::move(*session);
  return out;
}

}  // namespace remoteshell::ntlm
