// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding).
//
// Decode skips carriage returns and line feeds anywhere in the text, requires
// the padding, and on failure names the offset of the first bad byte in the
// original text: "illegal base64 data at input byte N".
//
// Thread safety: pure functions.
#ifndef PLATFORM_BASE64_BASE64_H_
#define PLATFORM_BASE64_BASE64_H_

#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace platform::base64 {

std::string Encode(std::string_view bytes);

// Appends the decoded bytes to *out; on failure *out holds what was decoded
// before the bad byte.
Status DecodeAppend(std::string_view text, std::string* out);

Result<std::string> Decode(std::string_view text);

// Decodes a text that arrives in pieces into *out, with the result that
// DecodeAppend gives for the whole text: whole quanta as they arrive, only
// what follows the first line end, "=" or bad byte kept for Finish. For
// pieces of base64 without line ends nothing is copied.
class StreamDecoder {
 public:
  explicit StreamDecoder(std::string* out) : out_(out) {}
  StreamDecoder(const StreamDecoder&) = delete;
  StreamDecoder& operator=(const StreamDecoder&) = delete;

  void Append(std::string_view piece);
  // Decodes the whole leading quanta of four alphabet characters ("A"-"Z",
  // "a"-"z", "0"-"9", "+", "/") of `ahead`, as Append would, and returns how
  // many characters it took (a multiple of 4). It takes nothing, and
  // returns 0, while characters of an earlier piece are pending. It never
  // takes "=", a line end or any other byte.
  size_t TakeQuanta(std::string_view ahead);
  // Decodes the rest; the decoder can then start a new text.
  Status Finish();

 private:
  std::string* out_;
  std::string pending_;   // characters not decoded yet
  bool careful_ = false;  // pending_ holds a quantum the fast path refused
};

}  // namespace platform::base64

#endif  // PLATFORM_BASE64_BASE64_H_
