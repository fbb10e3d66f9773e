// Feeds a stream to the CLIXML decoder once whole and once cut into pieces,
// and checks that both give the same output, and that a stream which does
// not start with the header comes out unchanged.
//
// The input's first byte says how many of the next bytes are piece lengths
// (its low 3 bits); the lengths (0 to 63, an empty piece for 0) are used in
// turn, and the rest is the stream.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "remoteshell/powershell/clixml_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t count = std::min<size_t>(input[0] & 7, input.size() - 1);
  const std::string_view lengths = input.substr(1, count);
  const std::string_view stream = input.substr(1 + count);

  remoteshell::powershell::ClixmlDecoder decoder;
  std::string whole;
  decoder.Feed(stream, &whole);
  decoder.Finish(&whole);

  std::string pieces;
  size_t at = 0;
  for (size_t i = 0; at < stream.size(); ++i) {
    size_t length = lengths.empty() ? 1 : static_cast<unsigned char>(lengths[i % count]) % 64;
    if (i % std::max<size_t>(count, 1) == 0) length = std::max<size_t>(length, 1);  // some progress
    decoder.Feed(stream.substr(at, length), &pieces);
    at += std::min(length, stream.size() - at);
  }
  decoder.Finish(&pieces);
  if (pieces != whole) std::abort();

  constexpr std::string_view kHeader = "#< CLIXML";
  const size_t known = std::min(stream.size(), kHeader.size());
  if (stream.substr(0, known) != kHeader.substr(0, known) || stream.size() < kHeader.size()) {
    if (whole != stream) std::abort();
  }
  return 0;
}
