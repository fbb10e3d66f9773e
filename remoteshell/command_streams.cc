#include "remoteshell/command_streams.h"

namespace remoteshell {

platform::IoResult commandReader::Read(char* buffer, size_t size) {
  platform::IoResult result = pipe_.Read(buffer, size);
  if (!result.status.ok()) result.count = 0;
  return result;
}

platform::Status commandReader::Close() { return close_(); }

platform::IoResult commandWriter::Write(std::string_view bytes) {
  platform::IoResult result;
  if (envelope_size_ <= 1000) {
    result.status = platform::Status::Errorf(
        "envelope size %lld leaves no room for input", static_cast<long long>(envelope_size_));
    return result;
  }
  const size_t chunk = static_cast<size_t>(envelope_size_ - 1000);
  while (result.count < bytes.size()) {
    if (eof_.load()) {
      result.eof = true;
      return result;
    }
    std::string_view piece = bytes.substr(result.count, chunk);
    send_error_ = send_(piece, false);
    if (!send_error_.ok()) return result;
    result.count += piece.size();
  }
  return result;
}

platform::Status commandWriter::EndInput() { return send_({}, true); }

platform::Status commandWriter::Close() {
  eof_.store(true);
  return close_();
}

}  // namespace remoteshell
