// Command: one command line running in a remote shell, with its output,
// error output and input streams.
//
// Creating a command (newCommand, called by Shell::Execute with its client and
// its own id) starts its
// receive loop, fetchOutput, on a thread of its own: the loop posts Receive
// requests one after another, treats an "OperationTimeout" fault as "no
// output yet" (also when its text is translated: its fault code or subcode
// tells), and pushes the decoded bytes of each answer into the Stdout
// pipe, then the Stderr pipe. When an answer says Done it records the exit
// code and closes both pipes (stderr first); on a failure it closes them
// with the error and records it (and 16001 as the exit code when a Receive
// post failed with "EOF" in its text); when Close cancelled the command it
// closes them without an error. In every case it fires `done` last.
//
// The service paces the loop by holding each Receive until output comes or
// its operation timeout ends. When answers without output come back at once
// instead, the loop waits before the next Receive, 10 ms at first, twice as
// long each time up to a second, until output comes again.
//
// The command refers to its client, which must outlive it. The
// destructor stops a receive loop still running (it closes the command, which
// sends a Signal, gives up both output streams and waits for the loop's last
// request to come back).
//
// Thread safety: Stdout, Stderr and Stdin each serve one task at a time;
// Close may be called from any thread; ExitCode and err are read after Wait.
#ifndef REMOTESHELL_COMMAND_H_
#define REMOTESHELL_COMMAND_H_

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "platform/status/status.h"
#include "platform/sync/signal.h"
#include "remoteshell/command_streams.h"

namespace remoteshell {

class Client;

// The exit code of a run whose Receive post failed because the connection
// ended ("EOF" in the error text).
inline constexpr int kConnectionLostExitCode = 16001;

class Command {
 public:
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;
  ~Command();

  const Client* client() const { return client_; }
  const std::string& shell_id() const { return shell_id_; }
  const std::string& id() const { return id_; }

  commandWriter& Stdin() { return stdin_; }
  commandReader& Stdout() { return stdout_; }
  commandReader& Stderr() { return stderr_; }

  // Blocks until the receive loop has ended.
  void Wait() const { done_.Wait(); }
  bool Done() const { return done_.Fired(); }
  // Meaningful once Wait has returned.
  int64_t ExitCode() const { return exitCode_; }
  const platform::Status& err() const { return err_; }

  // Fires `cancel` (once) and sends a Signal request; returns its error.
  platform::Status Close();
  // Ends the command's traffic without a Signal: fires `cancel`, and from
  // now on no Receive or Send is posted (a Send fails at once with "the
  // command's traffic was stopped"; the receive loop ends). Posts begun
  // before go on; Quiet tells when they have all come back.
  void StopTraffic();
  bool Quiet() const;

  // The tests run before every request on the command.
  platform::Status check() const;
  // One Send request with `bytes`, marked as the end of input when `end`.
  platform::Status sendInput(std::string_view bytes, bool end = false);
  // One Receive request and the handling of its answer: (finished, error).
  std::pair<bool, platform::Status> slurpAllOutput();

 private:
  friend std::unique_ptr<Command> newCommand(const Client* client, std::string shell_id,
                                             std::string id);
  Command(const Client* client, std::string shell_id, std::string id);

  void fetchOutput();
  // Whether a failed Receive is the service's "no output yet" answer: its
  // text holds "OperationTimeout", or, as hosts translate the text, its
  // fault codes tell the time-out fault.
  static bool isOperationTimeout(const platform::Status& error);
  // Whether a failed Receive post ended with the connection before a
  // complete answer: its text holds "EOF".
  static bool endedByEof(const platform::Status& error);
  void closeOutput(const platform::Status& error);

  const Client* client_;
  std::string shell_id_;
  std::string id_;
  int64_t exitCode_ = 0;  // written by the receive loop before `done` fires
  bool idle_answer_ = false;  // the last Receive brought no output and no end
  platform::Status err_;
  commandWriter stdin_;
  commandReader stdout_;
  commandReader stderr_;
  platform::Signal done_;
  platform::Signal cancel_;
  std::thread receive_loop_;

  // Whether a Receive or Send may begin, decided under the gate, so that
  // once StopTraffic has returned, every post is either counted in
  // posts_in_flight_ or never made.
  bool beginPost();
  void endPost();
  mutable std::mutex traffic_gate_;
  bool traffic_stopped_ = false;  // guarded by traffic_gate_
  int posts_in_flight_ = 0;        // guarded by traffic_gate_
};

// A command `id` in the shell `shell_id` of `client`, with its receive loop
// started. A null client or an empty shell id makes it fail its checks.
std::unique_ptr<Command> newCommand(const Client* client, std::string shell_id, std::string id);

}  // namespace remoteshell

#endif  // REMOTESHELL_COMMAND_H_
