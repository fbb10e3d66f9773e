// The three streams of a running command.
//
// commandReader is the caller's side of one output stream (standard output or
// standard error): a synchronous pipe that only the command's receive loop
// writes, so the loop asks for no more output until the reader has taken all
// it has. commandWriter is the command's input: Write cuts its bytes into
// chunks of the envelope size less 1000 bytes and sends each in one Send
// request; EndInput tells the service that no more input follows.
//
// Thread safety: one task reads a reader and one writes the writer at a
// time; the receive loop writes the pipes meanwhile. Close of the writer may
// run on another thread than Write, which notices it before its next chunk.
#ifndef REMOTESHELL_COMMAND_STREAMS_H_
#define REMOTESHELL_COMMAND_STREAMS_H_

#include <atomic>
#include <cstddef>
#include <string_view>

#include "platform/status/status.h"
#include "platform/io/io.h"
#include "platform/sync/pipe.h"

namespace remoteshell {

class Command;

class commandReader : public platform::Reader {
 public:
  explicit commandReader(Command* command) : command_(command) {}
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
  Command* command_;
  platform::SyncPipe pipe_;
};

class commandWriter : public platform::Writer {
 public:
  explicit commandWriter(Command* command) : command_(command) {}
  commandWriter(const commandWriter&) = delete;
  commandWriter& operator=(const commandWriter&) = delete;

  // Sends `bytes` in chunks. A failed Send ends the write with the count sent
  // so far and no error (sendError tells why); after Close it accepts
  // nothing (end of file).
  platform::IoResult Write(std::string_view bytes) override;
  // The error of the Send that ended the last Write short; ok otherwise.
  const platform::Status& sendError() const { return send_error_; }
  // Tells the service that the input has ended, in a Send that carries no
  // bytes; the command goes on running.
  platform::Status EndInput();
  // Accepts no more input and stops the command (the command's Close).
  platform::Status Close();

 private:
  Command* command_;
  std::atomic<bool> eof_{false};
  platform::Status send_error_;  // of the Write's thread
};

}  // namespace remoteshell

#endif  // REMOTESHELL_COMMAND_STREAMS_H_
