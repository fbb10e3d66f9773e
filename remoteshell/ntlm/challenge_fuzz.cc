// Feeds arbitrary bytes to the client's CHALLENGE handling, as a hostile
// service could: the decoder, the AV pair reader and the whole answer.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "remoteshell/ntlm/crypto.h"
#include "remoteshell/ntlm/handshake.h"
#include "remoteshell/ntlm/messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace remoteshell::ntlm;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto challenge = DecodeChallenge(bytes);
  if (challenge.ok()) (void)DecodeAvPairs(challenge->target_info);
  static const auto crypto = NtlmCrypto::Shared();
  if (crypto.ok()) {
    HandshakeInputs inputs;
    inputs.client_challenge = std::string(8, 'c');
    inputs.exported_session_key = std::string(16, 'k');
    inputs.now = 0;
    const Credentials credentials = SplitUserName("DOM\\user", "pass");
    (void)AnswerChallenge(**crypto, credentials, NegotiateMessage(credentials), bytes, inputs);
  }
  return 0;
}
