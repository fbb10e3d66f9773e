// SessionSecurity: the sealing and signing of messages in one authenticated
// NTLM context, with extended session security (the only kind this client
// negotiates).
//
// From the exported session key each direction gets a signing key and a
// sealing key; the sealing key starts an RC4 key stream that runs on for the
// life of the context, and each direction counts its messages from 0. Sealing
// a message encrypts it with the sending stream, then signs it: version 1,
// the first 8 bytes of HMAC-MD5(signing key, sequence number + message),
// encrypted with the same stream when key exchange was negotiated, and the
// sequence number. Unsealing runs the other direction's stream the same way
// and checks version, sequence number and checksum.
//
// A context is made only with 128-bit keys (NEGOTIATE_128 negotiated);
// SealingKey also derives the weaker ones, as the protocol defines them.
//
// Once an Unseal has failed the streams are out of step with the peer's: the
// context is of no further use.
//
// Thread safety: none; one context belongs to one connection, used by one
// thread at a time.
#ifndef REMOTESHELL_NTLM_SESSION_H_
#define REMOTESHELL_NTLM_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/status/status.h"
#include "remoteshell/ntlm/crypto.h"

namespace remoteshell::ntlm {

inline constexpr size_t kSignatureSize = 16;

enum class Side { kClient, kServer };

// The signing and sealing keys of the messages that `side` sends.
platform::Result<std::string> SigningKey(const NtlmCrypto& crypto, std::string_view exported_key,
                                         Side side);
platform::Result<std::string> SealingKey(const NtlmCrypto& crypto, uint32_t flags,
                                         std::string_view exported_key, Side side);

class SessionSecurity {
 public:
  // `flags` are the negotiated ones; `side` is who seals with this object.
  // Fails with "NTLM: the service does not agree to 128-bit keys" when
  // `flags` lack NEGOTIATE_128.
  static platform::Result<std::unique_ptr<SessionSecurity>> New(const NtlmCrypto& crypto,
                                                                std::string_view exported_key,
                                                                uint32_t flags,
                                                                Side side = Side::kClient);

  SessionSecurity(const SessionSecurity&) = delete;
  SessionSecurity& operator=(const SessionSecurity&) = delete;

  // Encrypts `size` bytes at `data` in place and writes the signature to
  // `signature` (kSignatureSize bytes).
  platform::Status Seal(char* data, size_t size, char* signature);

  // Decrypts in place and verifies `signature`. Errors:
  // "the signature is N bytes, not 16", "the signature has version N",
  // "the sequence number is N, expected M", "the signature does not verify".
  platform::Status Unseal(std::string_view signature, char* data, size_t size);

  uint32_t send_sequence() const { return send_sequence_; }
  uint32_t receive_sequence() const { return receive_sequence_; }

 private:
  SessionSecurity(const NtlmCrypto& crypto, bool key_exchange)
      : crypto_(crypto), key_exchange_(key_exchange) {}
  // The first 8 bytes of HMAC-MD5(key, sequence number + message).
  platform::Result<std::string> checksum(const std::string& key, uint32_t sequence,
                                         std::string_view message) const;

  const NtlmCrypto& crypto_;
  bool key_exchange_;
  std::string send_signing_key_;
  std::string receive_signing_key_;
  std::unique_ptr<Rc4Stream> send_stream_;
  std::unique_ptr<Rc4Stream> receive_stream_;
  uint32_t send_sequence_ = 0;
  uint32_t receive_sequence_ = 0;
};

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_SESSION_H_
