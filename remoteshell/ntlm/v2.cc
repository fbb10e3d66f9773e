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

std::string NtlmV2Blob(uint64_t timestamp, std::string_view client_challenge,
                       std::string_view target_info) {
  std::string blob = {'\x01', '\x01', 0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 8; ++i) blob.push_back(static_cast<char>((timestamp >> (8 * i)) & 0xFF));
  blob.append(client_challenge);
  blob.append(4, '\0');
  blob.append(target_info);
  blob.append(4, '\0');
  return blob;
}

Result<NtlmV2Output> ComputeNtlmV2(const NtlmCrypto& crypto, const NtlmV2Input& input) {
  if (input.server_challenge.size() != 8 || input.client_challenge.size() != 8) {
    return Status::Error("NTLM challenges must be 8 bytes");
  }
  NtlmV2Output out;
  Result<std::string> key = NTOWFv2(crypto, input.password, input.user, input.domain);
  if (!key.ok()) return key.status();
  out.response_key_nt = std::move(*key);

  const std::string blob = NtlmV2Blob(input.timestamp, input.client_challenge, input.target_info);
  Result<std::string> proof = crypto.HmacMd5(out.response_key_nt, input.server_challenge + blob);
  if (!proof.ok()) return proof.status();
  out.nt_proof_str = std::move(*proof);
  out.nt_challenge_response = out.nt_proof_str + blob;

  // NTOWFv2 and LMOWFv2 are the same function.
  Result<std::string> lm =
      crypto.HmacMd5(out.response_key_nt, input.server_challenge + input.client_challenge);
  if (!lm.ok()) return lm.status();
  out.lm_challenge_response = std::move(*lm) + input.client_challenge;

  Result<std::string> session = crypto.HmacMd5(out.response_key_nt, out.nt_proof_str);
  if (!session.ok()) return session.status();
  out.session_base_key = std::move(*session);
  return out;
}

}  // namespace remoteshell::ntlm
