// The two run operations. A run creates a shell, starts the command line in
// it and lets up to three copy tasks move bytes while the command's receive
// loop pulls output: Stdout and Stderr to the caller's writers, and, with
// input, the caller's reader to Stdin.
//
// Shutdown order: the receive loop closes both pipes and fires `done`; the
// output copies reach the end of their pipes (a copy whose writer fails gives
// up its pipe, so the loop's later writes fail at once and are dropped); once
// `done` has fired and all output is delivered the input copy is interrupted,
// because input that stays open must not hold the run; then the shell is
// deleted, as the last request of the run, whatever came before.
//
// The input copy ends the command's input with an End Send when the caller's
// input reaches its end or fails to read, or a Send fails, so that a remote
// command that reads its input to the end can finish; it never closes Stdin,
// which would terminate the command.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "platform/io/io.h"
#include "platform/sync/wait_group.h"
#include "remoteshell/client.h"
#include "remoteshell/command.h"
#include "remoteshell/shell.h"

namespace remoteshell {
namespace {

constexpr size_t kCopyBlock = 32768;

void copyOutput(commandReader& from, platform::Writer& to, platform::WaitGroup& group) {
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    platform::IoResult read = from.Read(buffer.data(), buffer.size());
    if (read.count > 0) {
      platform::IoResult written = to.Write({buffer.data(), read.count});
      if (!written.status.ok() || written.count < read.count) {
        from.CloseRead();
        break;
      }
    }
    if (read.eof || !read.status.ok()) break;
  }
  group.Done();
}

// `stopping` is set by the run before it interrupts `from`; input that ended
// that way is not the caller's end of input and sends no End. A Send that
// failed ends the copy too, and the End still goes out: the remote command
// then sees its input end where delivery stopped instead of waiting for
// input that will never come.
void copyInput(platform::Reader& from, commandWriter& to, const std::atomic<bool>& stopping,
               platform::WaitGroup& group) {
  std::vector<char> buffer(kCopyBlock);
  for (;;) {
    platform::IoResult read = from.Read(buffer.data(), buffer.size());
    if (read.count > 0) {
      platform::IoResult written = to.Write({buffer.data(), read.count});
      if (written.eof) break;  // Stdin was closed: the command is stopped
      if (!written.status.ok() || written.count < read.count) {
        if (!stopping.load()) (void)to.EndInput();
        break;
      }
    }
    if (read.eof || !read.status.ok()) {
      if (!stopping.load()) (void)to.EndInput();
      break;
    }
  }
  group.Done();
}

struct DeleteShellOnExit {
  Shell& shell;
  ~DeleteShellOnExit() { (void)shell.Close(); }
};

RunResult runCommand(const Client& client, std::string_view commandLine,
                     platform::Writer& stdoutWriter, platform::Writer& stderrWriter,
                     platform::Reader* stdinReader) {
  platform::Result<std::unique_ptr<Shell>> shell = client.CreateShell();
  if (!shell.ok()) return {1, shell.status()};
  DeleteShellOnExit deleteShell{**shell};

  platform::Result<std::unique_ptr<Command>> started = (*shell)->Execute(commandLine);
  if (!started.ok()) return {1, started.status()};
  Command& command = **started;

  platform::WaitGroup output, input;
  output.Add(2);
  std::atomic<bool> stopping{false};
  std::thread inputTask;
  if (stdinReader != nullptr) {
    input.Add(1);
    inputTask = std::thread(
        [&] { copyInput(*stdinReader, command.Stdin(), stopping, input); });
  }
  std::thread stdoutTask([&] { copyOutput(command.Stdout(), stdoutWriter, output); });
  std::thread stderrTask([&] { copyOutput(command.Stderr(), stderrWriter, output); });

  command.Wait();
  output.Wait();
  if (stdinReader != nullptr) {
    stopping.store(true);
    stdinReader->Interrupt();
    input.Wait();
    inputTask.join();
  }
  stdoutTask.join();
  stderrTask.join();

  RunResult result{command.ExitCode(), command.err()};
  started->reset();  // the receive loop has ended; this joins its thread
  return result;
}

}  // namespace

RunResult Client::Run(std::string_view command, platform::Writer& stdout_writer,
                      platform::Writer& stderr_writer) const {
  return runCommand(*this, command, stdout_writer, stderr_writer, nullptr);
}

RunResult Client::RunWithInput(std::string_view command, platform::Writer& stdout_writer,
                               platform::Writer& stderr_writer,
                               platform::Reader& stdin_reader) const {
  return runCommand(*this, command, stdout_writer, stderr_writer, &stdin_reader);
}

}  // namespace remoteshell
