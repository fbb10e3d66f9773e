// The client side of one NTLM handshake: the NEGOTIATE message to open it,
// and the AUTHENTICATE message that answers the service's CHALLENGE with an
// NTLMv2 response.
//
// The AUTHENTICATE message carries the service's target information with
// MsvAvFlags announcing a MIC, and that MIC over the three messages; with a
// channel binding, also MsvAvChannelBindings and MsvAvTargetName. When the
// service agrees to key exchange and to signing or sealing, a random
// exported session key travels RC4-encrypted under the key exchange key (the
// NTLMv2 session base key); otherwise the key exchange key is the exported
// session key. The MIC, and any sealing afterwards, use the exported key.
//
// Thread safety: pure functions over an immutable NtlmCrypto.
#ifndef REMOTESHELL_NTLM_HANDSHAKE_H_
#define REMOTESHELL_NTLM_HANDSHAKE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/status/status.h"
#include "remoteshell/ntlm/crypto.h"

namespace remoteshell::ntlm {

// The flags this client asks for in NEGOTIATE.
uint32_t ClientFlags();

struct Credentials {
  std::string domain;  // empty when the user name names none
  std::string user;
  std::string password;
};

// Splits "DOMAIN\user" at the first backslash; a name without one has an
// empty domain.
Credentials SplitUserName(std::string_view name, std::string_view password);

std::string NegotiateMessage(const Credentials& credentials);

// Values that are random or taken from the clock in a real handshake; a test
// fixes them. Empty or absent ones are drawn fresh.
struct HandshakeInputs {
  std::string client_challenge;      // 8 bytes
  std::string exported_session_key;  // 16 bytes, used with key exchange
  std::optional<uint64_t> now;     // FILETIME, used without MsvAvTimestamp
  // With a 16-byte channel bindings hash (see ChannelBindingsHash), the
  // message carries it and `target_name` (UTF-8, e.g. "HTTP/host").
  std::string channel_bindings;
  std::string target_name;
};

struct Authentication {
  std::string message;             // the AUTHENTICATE message
  std::string exported_session_key;  // 16 bytes
  uint32_t flags = 0;              // negotiated
};

// The current time as a FILETIME (100 ns units since 1601-01-01 UTC).
uint64_t FileTimeNow();

// The AUTHENTICATE message answering `challenge` (the CHALLENGE bytes) in the
// handshake opened by `negotiate`. Fails on a malformed challenge or one
// that does not offer NTLM with Unicode.
platform::Result<Authentication> Authenticate(const NtlmCrypto& crypto,
                                             const Credentials& credentials,
                                             std::string_view negotiate,
                                             std::string_view challenge,
                                             HandshakeInputs inputs = {});

// Authenticate's message alone.
platform::Result<std::string> AnswerChallenge(const NtlmCrypto& crypto,
                                              const Credentials& credentials,
                                              std::string_view negotiate,
                                              std::string_view challenge,
                                              HandshakeInputs inputs = {});

}  // namespace remoteshell::ntlm

#endif  // REMOTESHELL_NTLM_HANDSHAKE_H_
