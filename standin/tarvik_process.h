// The one way end-to-end tests run the built tarvik program against a
// stand-in service (standin_process.h) on loopback.
//
// TarvikOptions gives the process options of a run: the program, the
// service as its target, the command line's other arguments, and the
// service's default account in the environment. A test changes what it
// needs (standard input, more environment, a time limit) and runs them to
// the end with platform::testing::RunProcess, or starts them with
// TarvikProcess to act while the program runs: write its input, send it
// signals, wait for its output or its connect, then wait for its exit.
//
//   auto service = standin::StandinProcess::Start({"--fault", "delete:http500"});
//   ASSERT_TRUE(service.ok()) << service.message();
//   ProcessResult result = standin::RunTarvik(**service, {"-timeout", "1s", "out=x;exit=3"});
//   EXPECT_EQ(result.exit_status, 3);
//   EXPECT_EQ((*service)->Actions().back(), "delete");
//
// Thread safety: TarvikOptions and RunTarvik are independent calls; a
// TarvikProcess is used by one test thread (its reader thread is its own).
#ifndef STANDIN_TARVIK_PROCESS_H_
#define STANDIN_TARVIK_PROCESS_H_

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/status/status.h"
#include "platform/testing/process.h"
#include "standin/standin_process.h"

namespace standin {

// How TarvikOptions names the service to the program, and with which
// account.
struct TarvikTarget {
  // Another name of loopback may be given (e.g. "localhost", which a
  // Kerberos service principal names).
  std::string hostname = "127.0.0.1";
  // The service's default account in WINRM_USERNAME and WINRM_PASSWORD;
  // without it both are unset.
  bool account = true;
};

// `tarvik -hostname 127.0.0.1 -port <service's port> args...` (the command
// last in `args`), with WINRM_USERNAME=user and WINRM_PASSWORD=pass over
// this process's environment, standard input /dev/null, and RunProcess's
// default time limit; `target` changes the first two.
platform::testing::ProcessOptions TarvikOptions(const StandinProcess& service,
                                                const std::vector<std::string>& args,
                                                const TarvikTarget& target = {});

// StandinProcess::Start(args) for a test: a service that does not start is
// a failure of the test (with the reason), and null.
std::unique_ptr<StandinProcess> StartService(const std::vector<std::string>& args = {});

// RunProcess(TarvikOptions(service, args)).
platform::testing::ProcessResult RunTarvik(const StandinProcess& service,
                                           const std::vector<std::string>& args);

// Makes `options` run its program through `/bin/sh -c script`, which gets
// the program and its arguments as "$@" (e.g. "ulimit -v 100000 && exec \"$@\"").
void RunInShell(const std::string& script, platform::testing::ProcessOptions* options);

// What a -trace file must show: each of `events` (parts of lines) in this
// order, each found where the one before it was found or after; and none of
// `secrets` (passwords, tokens, keys, the command's input). Each miss is a
// failure of the test, with the trace.
void ExpectTraceEventsInOrder(const std::string& trace, const std::vector<std::string>& events);
void ExpectTraceHoldsNone(const std::string& trace, const std::vector<std::string>& secrets);

// The lines the stand-in's powershell.exe writes after a Write-Error
// record's message, as the console host prints them.
inline constexpr char kWriteErrorTail[] =
    "    + CategoryInfo          : NotSpecified: (:) [Write-Error], WriteErrorException\r\n"
    "    + FullyQualifiedErrorId : Microsoft.PowerShell.Commands.WriteErrorException\r\n";

// The header `name` of a recorded request, or "" when it has none.
std::string HeaderOf(const RecordedRequest& request, const std::string& name);

// What a recorded request carried in its Authorization header.
struct AuthorizationSeen {
  std::string scheme;   // "", "Basic", "NTLM" or "Negotiate"
  int ntlm_type = 0;    // 1 NEGOTIATE, 3 AUTHENTICATE, 0 none
  std::string message;  // the decoded NTLM message, or ""
};
AuthorizationSeen SeenAuthorization(const RecordedRequest& request);

// One tarvik process running in the background, its output collected as it
// runs: standard error whole, standard output's last 64 KiB and its length,
// so that endless output costs no memory. The destructor kills a program
// that has not been waited for.
class TarvikProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `options` (stdin_mode kDevNull or kClosed), or with
  // `piped_input` with a pipe as standard input that Write feeds and that
  // stays open until CloseInput or the destructor.
  static platform::Result<std::unique_ptr<TarvikProcess>> Start(
      platform::testing::ProcessOptions options, bool piped_input = false);

  TarvikProcess(const TarvikProcess&) = delete;
  TarvikProcess& operator=(const TarvikProcess&) = delete;
  ~TarvikProcess();

  pid_t pid() const { return pid_; }

  // Writes all of `bytes` to the input pipe; false if it could not.
  bool Write(const std::string& bytes);
  void CloseInput();
  // Sends `signal` and notes when, for Elapsed.
  void Send(int signal);

  // Waits (up to 20 s) until standard output contains `text`.
  bool AwaitOutput(const std::string& text) const;
  // Waits (up to 20 s) until the program has a TCP connection to loopback
  // `port` whose handshake has not been answered (SYN sent): it is
  // connecting to a listener that does not take the connection.
  bool AwaitConnecting(int port) const;

  // Waits for the exit (killing the program after a minute); the exit
  // status, or -signal when a signal ended it.
  int Wait();

  // From the last Send (or the start) to the exit.
  Clock::duration Elapsed() const;
  // From the start to the exit.
  Clock::duration SinceStart() const { return exited_at_ - started_; }

  std::string out() const;  // the last 64 KiB
  size_t out_size() const;  // all of it
  std::string err() const;

 private:
  TarvikProcess() = default;
  void collect(int out, int err);

  pid_t pid_ = -1;
  int input_ = -1;
  bool waited_ = false;
  Clock::time_point started_, stopped_at_, exited_at_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string out_, err_;
  size_t out_size_ = 0;
};

}  // namespace standin

#endif  // STANDIN_TARVIK_PROCESS_H_
