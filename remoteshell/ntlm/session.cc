#include "remoteshell/ntlm/session.h"

#include <openssl/crypto.h>

#include <cstring>

#include "remoteshell/ntlm/messages.h"

namespace remoteshell::ntlm {
namespace {

using platform::Result;
using platform::Status;

// The key derivation constants include their terminating NUL.
constexpr std::string_view kClientSigning(
    "session key to client-to-server signing key magic constant", 59);
constexpr std::string_view kServerSigning(
    "session key to server-to-client signing key magic constant", 59);
constexpr std::string_view kClientSealing(
    "session key to client-to-server sealing key magic constant", 59);
constexpr std::string_view kServerSealing(
    "session key to server-to-client sealing key magic constant", 59);

void put32(char* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

uint32_t get32(std::string_view bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes[at + i]);
  return value;
}

Side other(Side side) { return side == Side::kClient ? Side::kServer : Side::kClient; }

}  // namespace

Result<std::string> SigningKey(const NtlmCrypto& crypto, std::string_view exported_key, Side side) {
  std::string input(exported_key);
  input.append(side == Side::kClient ? kClientSigning : kServerSigning);
  return crypto.Md5(input);
}

Result<std::string> SealingKey(const NtlmCrypto& crypto, uint32_t flags,
                               std::string_view exported_key, Side side) {
  std::string input(exported_key.substr(0, (flags & kNegotiate128) != 0  ? 16
                                           : (flags & kNegotiate56) != 0 ? 7
                                                                         : 5));
  input.append(side == Side::kClient ? kClientSealing : kServerSealing);
  return crypto.Md5(input);
}

Result<std::unique_ptr<SessionSecurity>> SessionSecurity::New(const NtlmCrypto& crypto,
                                                              std::string_view exported_key,
                                                              uint32_t flags, Side side) {
  if (exported_key.size() != 16) return Status::Error("NTLM session key must be 16 bytes");
  // Without NEGOTIATE_128 the sealing keys would hold 56 or 40 bits of the
  // session key: no message goes under them.
  if ((flags & kNegotiate128) == 0) {
    return Status::Error("NTLM: the service does not agree to 128-bit keys");
  }
  std::unique_ptr<SessionSecurity> session(
      new SessionSecurity(crypto, (flags & kNegotiateKeyExch) != 0));
  Result<std::string> send_signing = SigningKey(crypto, exported_key, side);
  Result<std::string> receive_signing = SigningKey(crypto, exported_key, other(side));
  Result<std::string> send_sealing = SealingKey(crypto, flags, exported_key, side);
  Result<std::string> receive_sealing = SealingKey(crypto, flags, exported_key, other(side));
  for (const Result<std::string>* key :
       {&send_signing, &receive_signing, &send_sealing, &receive_sealing}) {
    if (!key->ok()) return key->status();
  }
  Result<std::unique_ptr<Rc4Stream>> send = crypto.NewRc4Stream(*send_sealing);
  if (!send.ok()) return send.status();
  Result<std::unique_ptr<Rc4Stream>> receive = crypto.NewRc4Stream(*receive_sealing);
  if (!receive.ok()) return receive.status();
  session->send_signing_key_ = std::move(*send_signing);
  session->receive_signing_key_ = std::move(*receive_signing);
  session->send_stream_ = std::move(*send);
  session->receive_stream_ = std::move(*receive);
  return session;
}

Result<std::string> SessionSecurity::checksum(const std::string& key, uint32_t sequence,
                                              std::string_view message) const {
  char number[4];
  put32(number, sequence);
  Result<std::string> mac = crypto_.HmacMd5(key, std::string_view(number, 4), message);
  if (!mac.ok()) return mac.status();
  mac->resize(8);
  return mac;
}

Status SessionSecurity::Seal(char* data, size_t size, char* signature) {
  // The checksum is over the plain message; the key stream encrypts the
  // message, then (with key exchange) the checksum.
  Result<std::string> mac =
      checksum(send_signing_key_, send_sequence_, std::string_view(data, size));
  if (!mac.ok()) return mac.status();
  RETURN_IF_ERROR(send_stream_->Apply(data, size));
  if (key_exchange_) RETURN_IF_ERROR(send_stream_->Apply(mac->data(), mac->size()));
  put32(signature, 1);
  std::memcpy(signature + 4, mac->data(), 8);
  put32(signature + 12, send_sequence_);
  ++send_sequence_;
  return platform::OkStatus();
}

Status SessionSecurity::Unseal(std::string_view signature, char* data, size_t size) {
  if (signature.size() != kSignatureSize) {
    return Status::Error("the signature is " + std::to_string(signature.size()) +
                         " bytes, not 16");
  }
  RETURN_IF_ERROR(receive_stream_->Apply(data, size));
  Result<std::string> mac =
      checksum(receive_signing_key_, receive_sequence_, std::string_view(data, size));
  if (!mac.ok()) return mac.status();
  if (key_exchange_) RETURN_IF_ERROR(receive_stream_->Apply(mac->data(), mac->size()));
  if (const uint32_t version = get32(signature, 0); version != 1) {
    return Status::Error("the signature has version " + std::to_string(version));
  }
  if (const uint32_t sequence = get32(signature, 12); sequence != receive_sequence_) {
    return Status::Error("the sequence number is " + std::to_string(sequence) + ", expected " +
                         std::to_string(receive_sequence_));
  }
  if (CRYPTO_memcmp(signature.data() + 4, mac->data(), 8) != 0) {
    return Status::Error("the signature does not verify");
  }
  ++receive_sequence_;
  return platform::OkStatus();
}

}  // namespace remoteshell::ntlm
