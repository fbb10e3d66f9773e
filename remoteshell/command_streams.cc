#include "remoteshell/command_streams.h"

#include <algorithm>
#include <cstdint>

#include "remoteshell/client.h"
#include "remoteshell/command.h"

namespace remoteshell {

platform::IoResult commandReader::Read(char* buffer, size_t size) {
  platform::IoResult result = pipe_.Read(buffer, size);
  if (!result.status.ok()) result.count = 0;
  return result;
}

platform::Status commandReader::Close() { return command_->Close(); }

platform::IoResult commandWriter::Write(std::string_view bytes) {
  platform::IoResult result;
  const Client* client = command_->client();
  const int64_t envelope =
      client != nullptr ? client->parameters().EnvelopeSize : DefaultParameters().EnvelopeSize;
  if (envelope <= 1000) {
    result.status = platform::Status::Errorf(
        "envelope size %lld leaves no room for input", static_cast<long long>(envelope));
    return result;
  }
  const size_t chunk = static_cast<size_t>(envelope - 1000);
  while (result.count < bytes.size()) {
    if (eof_.load()) {
      result.eof = true;
      return result;
    }
    std::string_view piece = bytes.substr(result.count, chunk);
    send_error_ = command_->sendInput(piece);
    if (!send_error_.ok()) return result;
    result.count += piece.size();
  }
  return result;
}

platform::Status commandWriter::EndInput() { return command_->sendInput({}, true); }

platform::Status commandWriter::Close() {
  eof_.store(true);
  return command_->Close();
}

}  // namespace remoteshell
