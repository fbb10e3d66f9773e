// The three streams of a running command.
//
// commandReader is the caller's side of one output stream (standard output or
// standard error): a synchronous pipe that only the command's receive loop
// writes, so the loop asks for no more output until the reader has taken all
// it has. commandWriter is the command's input: Write cuts its bytes into
// chunks of the envelope size less 1000 bytes and sends each in one Send
// request; EndInput tells the service that no more input follows.
//
// The streams know their command only by what they do to it: a function that
// posts one Send, and one that closes the command (Command::Close).
//
// Thread safety: one task reads a reader and one writes the writer at a
// time; the receive loop writes the pipes meanwhile. Close of the writer may
// run on another thread than Write, which notices it before its next chunk.
#ifndef REMOTESHELL_COMMAND_STREAMS_H_
#define REMOTESHELL_COMMAND_STREAMS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>

#include "platform/status/status.h"
#include "platform/io/io.h"
#include "platform/sync/pipe.h"

namespace remoteshell {

// Posts one Send request with `bytes`, marked as the end of input when `end`.
using SendInputFunc = std::function<platform::Status(std::string_view bytes, bool end)>;
// Stops the command: a Signal request.
using CloseCommandFunc = std::function<platform::Status()>;

class commandReader : public platform::Reader {
 public:
  explicit commandReader(CloseCommandFunc close) : close_(std::move(close)) {}
  commandReader(const commandReader&) = delete;
  commandReader& operator=(const commandReader&) = delete;

  // Bytes, end of stream, or the error that ended the receive loop (with a
  // count of 0).
  platform::IoResult Read(char* buffer, size_t size) override;
  // Stops the command (the command's Close).
  platform::Status Close();
  // Gives up reading: the receive loop's later writes to this stream fail at
  // once and their bytes are dropped.
  void CloseRead() { pipe_.CloseRead(); }

  // The write end, for the receive loop.
  platform::SyncPipe& pipe() { return pipe_; }

 private:
  CloseCommandFunc close_;
  platform::SyncPipe pipe_;
};

class commandWriter : public platform::Writer {
 public:
  // Chunks of `envelope_size` less 1000 bytes.
  commandWriter(SendInputFunc send, CloseCommandFunc close, int64_t envelope_size)
      : send_(std::move(send)), close_(std::move(close)), envelope_size_(envelope_size) {}
  commandWriter(const commandWriter&) = delete;
  commandWriter& operator=(const commandWriter&) = delete;

  // Sends `bytes` in chunks. A failed Send ends the write with the count sent
  // so far and no error (send_error tells why); after Close it accepts
  // nothing (end of file).
  platform::IoResult Write(std::string_view bytes) override;
  // The error of the Send that ended the last Write short; ok otherwise.
  const platform::Status& send_error() const { return send_error_; }
  // Tells the service that the input has ended, in a Send that carries no
  // bytes; the command goes on running.
  platform::Status EndInput();
  // Accepts no more input and stops the command (the command's Close).
  platform::Status Close();

 private:
  SendInputFunc send_;
  CloseCommandFunc close_;
  int64_t envelope_size_;
  std::atomic<bool> eof_{false};
  platform::Status send_error_;  // of the Write's thread
};

}  // namespace remoteshell

#endif  // REMOTESHELL_COMMAND_STREAMS_H_
