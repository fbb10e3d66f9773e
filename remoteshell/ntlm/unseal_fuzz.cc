// Feeds arbitrary bytes to the reading of a sealed answer, as a hostile
// service could send them: the multipart/encrypted framing, then the
// unsealing and the signature check under a fixed context.
#include <cstddef>
#include <cstdint>
#include <string>

#include "remoteshell/ntlm/crypto.h"
#include "remoteshell/session/encrypted_body.h"
#include "remoteshell/ntlm/session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace remoteshell::ntlm;
  std::string body(reinterpret_cast<const char*>(data), size);
  auto parts = remoteshell::session::ParseEncrypted(body, kSignatureSize);
  if (!parts.ok()) return 0;
  static const auto crypto = NtlmCrypto::Shared();
  if (!crypto.ok()) return 0;
  // The seeds are sealed under this key and these flags by the server side.
  auto session = SessionSecurity::New(**crypto, std::string(16, 'k'), 0xe28a8233, Side::kClient);
  if (!session.ok()) return 0;
  (void)(*session)->Unseal(parts->signature, body.data() + parts->message_offset,
                           parts->message_size);
  return 0;
}
