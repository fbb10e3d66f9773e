// Feeds arbitrary answers to the three response parsers. Memory stays
// bounded whatever the input (entity declarations are refused), nothing is
// printed, and on a parse error nothing is written to the sinks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remoteshell/response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)remoteshell::ParseOpenShellResponse(text);
  (void)remoteshell::ParseExecuteCommandResponse(text);
  std::string out, err;
  auto state = remoteshell::ParseSlurpOutputErrResponse(text, &out, &err);
  if (!state.ok() && (!out.empty() || !err.empty())) std::abort();
  if (state.ok() && !state->finished && state->exitCode != 0) std::abort();
  return 0;
}
