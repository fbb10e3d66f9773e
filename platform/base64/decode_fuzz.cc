// Decodes arbitrary texts with every block decoder the processor can run,
// whole and in three pieces (the first two bytes choose the splits; the
// middle piece is offered to TakeQuanta first), and stops when the pieces
// decode otherwise than the whole, when TakeQuanta takes anything but whole
// quanta, or at the first result that differs from the portable decoder's.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base64/base64.h"
#include "platform/base64/decode_internal.h"

namespace {

using platform::base64::StreamDecoder;

std::string Outcome(std::string_view text, size_t first, size_t second) {
  std::string whole;
  platform::Status status = platform::base64::DecodeAppend(text, &whole);
  std::string outcome = whole + "|" + status.message() + "|";

  std::string out;
  StreamDecoder decoder(&out);
  std::string_view middle = text.substr(first, second - first);
  decoder.Append(text.substr(0, first));
  size_t taken = decoder.TakeQuanta(middle);
  decoder.Append(middle.substr(taken));
  decoder.Append(text.substr(second));
  status = decoder.Finish();
  if (out != whole) std::abort();  // pieces decode as the whole text does
  std::string_view alphabet = platform::base64::internal::kAlphabet;
  for (char c : middle.substr(0, taken)) {
    if (alphabet.find(c) == std::string_view::npos) std::abort();  // only whole quanta
  }
  return outcome + status.message() + "|" + std::to_string(taken);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
  size_t first = data[0] % (text.size() + 1);
  size_t second = first + data[1] % (text.size() - first + 1);
  namespace internal = platform::base64::internal;
  std::vector<internal::NamedBlockDecoder> decoders = internal::AvailableBlockDecoders();
  internal::SetBlockDecoder(decoders[0].decode);
  std::string expected = Outcome(text, first, second);
  for (size_t d = 1; d < decoders.size(); ++d) {
    internal::SetBlockDecoder(decoders[d].decode);
    if (Outcome(text, first, second) != expected) std::abort();
  }
  return 0;
}
