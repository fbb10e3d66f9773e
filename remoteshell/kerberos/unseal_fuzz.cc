// Feeds arbitrary bytes to the reading of a sealed answer, as a hostile
// service could send them: the multipart/encrypted framing with a token
// header of any length, then the unwrapping and its checks, under a fixed
// context of each scheme (fuzz_context.inc; the seeds are sealed under it).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "remoteshell/kerberos/security_context.h"

namespace {
#include "remoteshell/kerberos/fuzz_context.inc"
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using remoteshell::kerberos::Scheme;
  using remoteshell::kerberos::SecurityContext;
  for (Scheme scheme : {Scheme::kNegotiate, Scheme::kKerberos}) {
    const std::string_view exported =
        scheme == Scheme::kNegotiate
            ? std::string_view(reinterpret_cast<const char*>(kNegotiateContext),
                               sizeof kNegotiateContext)
            : std::string_view(reinterpret_cast<const char*>(kKerberosContext),
                               sizeof kKerberosContext);
    auto context = SecurityContext::Import(exported, scheme);
    if (!context.ok()) return 0;
    std::string body(reinterpret_cast<const char*>(data), size);
    (void)(*context)->UnsealBody(&body);
  }
  return 0;
}
