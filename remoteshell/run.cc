// The two run operations. A run creates a shell, starts the command line in
// it and lets up to three copy tasks move bytes while the command's receive
// loop pulls output: Stdout and Stderr to the caller's writers, and, with
// input, the caller's reader to Stdin.
//
// Shutdown order: the receive loop closes both pipes and fires `done`; the
// output copies reach the end of their pipes (a copy whose writer's reader
// has gone gives up its pipe, so the loop's later writes fail at once and are
// dropped); once `done` has fired and all output is delivered the input copy
// is interrupted, because input that stays open must not hold the run; then
// the shell is deleted, as the last request of the run, whatever came before.
//
// The input copy ends the command's input with an End Send when the caller's
// input reaches its end or fails to read, so that a remote command that
// reads its input to the end can finish; it never closes Stdin, which would
// terminate the command. A Send that fails, or a write of output that fails
// other than by its reader going away, stops the run with that error
// (run_stop.h: Signal terminate, Delete, status 1).
//
// Every request the run itself makes (Create, Command, Signal, Delete) runs
// on a task of its own while the run waits on its RunStop, so that a Stop is
// seen at once whatever is in flight, and a request that overstays the
// clean-up's bounds can be abandoned (run_stop.h). The copy tasks and a
// watcher of the command's `done` wake the run when they end.
#include "remoteshell/run.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/io/io.h"
#include "remoteshell/client.h"
#include "remoteshell/command.h"
#include "remoteshell/request.h"
#include "remoteshell/run_stop.h"
#include "remoteshell/shell.h"

namespace remoteshell {
namespace {

using Clock = RunStop::Clock;

constexpr size_t kCopyBlock = 32768;
// Output is taken in blocks larger than the output of one answer, so that the
// receive loop, which waits until its answer's output has been taken, can
// post the next Receive while this one is still being written.
constexpr size_t kOutputBlock = 256 * 1024;

// How often requests are abandoned again while a task that posts is still
// running after the first time: one may have begun in between.
constexpr std::chrono::milliseconds kAbandonAgain{20};

void copyOutput(commandReader& from, platform::Writer& to, std::atomic<int>& running,
                RunStop& stop) {
  try {
    std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kOutputBlock);
    for (;;) {
      platform::IoResult read = from.Read(buffer.get(), kOutputBlock);
      if (read.count > 0) {
        platform::IoResult written = to.Write({buffer.get(), read.count});
        if (!written.status.ok()) {
          // Output that cannot be written is lost output: the run fails.
          from.CloseRead();
          stop.Stop({1, written.status});
          break;
        }
        if (written.count < read.count) {
          // The reader has gone: the rest is discarded, the run goes on.
          from.CloseRead();
          break;
        }
      }
      if (read.eof || !read.status.ok()) break;
    }
  } catch (const std::bad_alloc&) {
    from.CloseRead();
    stop.Stop({1, platform::Status::OutOfMemory()});
  }
  running.fetch_sub(1);
  stop.Wake();
}

// `stopping` is set by the run before it interrupts `from`; input that ended
// that way is not the caller's end of input and sends no End. A Send that
// fails stops the run with its error: the remote command must not go on
// with its input cut short, so no End follows, and the clean-up terminates
// it.
void copyInput(platform::Reader& from, commandWriter& to, const std::atomic<bool>& stopping,
               std::atomic<int>& running, RunStop& stop) {
  try {
    std::vector<char> buffer(kCopyBlock);
    for (;;) {
      platform::IoResult read = from.Read(buffer.data(), buffer.size());
      if (read.count > 0) {
        platform::IoResult written = to.Write({buffer.data(), read.count});
        if (written.eof) break;  // Stdin was closed: the command is stopped
        if (!written.status.ok() || written.count < read.count) {
          if (!stopping.load()) {
            stop.Stop({1, written.status.ok() ? to.send_error() : written.status});
          }
          break;
        }
      }
      if (read.eof || !read.status.ok()) {
        if (!stopping.load()) (void)to.EndInput();
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    stop.Stop({1, platform::Status::OutOfMemory()});
  }
  running.fetch_sub(1);
  stop.Wake();
}

// Abandons the client's requests in flight until `ended` holds; used once
// the posts still running may only end that way.
void abandonUntil(const Client& client, const RunStop& stop, const std::function<bool()>& ended) {
  while (!ended()) {
    client.http().Abandon();
    stop.WaitUntil(ended, Clock::now() + kAbandonAgain);
  }
}

// Runs `post` on a task of its own and waits for it: as long as it takes
// until the run is stopped, then until `limit` or the clean-up deadline,
// whichever comes first. A post still going then is abandoned, which makes
// it return promptly with an error. With `drop_unsent`, a post that has not
// begun to send its request when the stop comes is abandoned at once: the
// service cannot have acted on it. Once the clean-up's time is over,
// nothing is posted any more. Without memory for the task the post runs on
// the caller's; running out of memory in it is its error.
template <typename Post>
auto awaitPost(const Client& client, const RunStop& stop, Post post,
               Clock::time_point limit = Clock::time_point::max(), bool drop_unsent = false)
    -> decltype(post()) {
  if (stop.Stopped() && Clock::now() >= stop.cleanup_deadline()) {
    return platform::Status::Error(platform::ErrorKind::kAbandoned, "no time left to clean up");
  }
  std::optional<decltype(post())> outcome;
  std::atomic<bool> finished{false};
  auto run = [&] {
    try {
      outcome.emplace(post());
    } catch (const std::bad_alloc&) {
      outcome.emplace(platform::Status::OutOfMemory());
    }
  };
  std::thread task;
  try {
    task = std::thread([&] {
      run();
      finished.store(true);
      stop.Wake();
    });
  } catch (const std::system_error&) {
    run();
    finished.store(true);
  }
  auto is_finished = [&] { return finished.load(); };
  stop.WaitUntil([&] { return is_finished() || stop.Stopped(); }, limit);
  if (!is_finished() && stop.Stopped()) {
    if (drop_unsent) client.http().AbandonUnsent();
    stop.WaitUntil(is_finished, std::min(limit, stop.cleanup_deadline()));
  }
  abandonUntil(client, stop, is_finished);
  if (task.joinable()) task.join();
  return std::move(*outcome);
}

// The limit of one clean-up request: the client's timeout from now.
Clock::time_point requestLimit(const Client& client) {
  if (client.timeout() <= std::chrono::nanoseconds(0)) return Clock::time_point::max();
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(client.timeout());
}

// The limit of the Signal: the client's timeout, and no more than half the
// clean-up time left, so that a service that holds the Signal still gets
// the Delete, which frees the shell and ends whatever still runs in it.
Clock::time_point signalLimit(const Client& client, const RunStop& stop) {
  const Clock::time_point now = Clock::now();
  const Clock::time_point deadline = stop.cleanup_deadline();
  return std::min(requestLimit(client), deadline <= now ? now : now + (deadline - now) / 2);
}

// The Delete of the shell; the run's last request. Its error is dropped.
void deleteShell(const Client& client, const RunStop& stop, Shell& shell) {
  Clock::time_point limit = stop.Stopped() ? requestLimit(client) : Clock::time_point::max();
  platform::Status deleted = awaitPost(client, stop, [&] { return shell.Close(); }, limit);
  if (platform::Trace* trace = client.parameters().trace.get(); trace != nullptr) {
    trace->Write(deleted.ok() ? "clean-up: shell deleted"
                              : "clean-up: the shell's Delete failed (ignored): " +
                                    deleted.message());
  }
}

// The copy tasks of one running command, and a watcher of its `done`; each
// wakes the run when it ends.
class CopyTasks {
 public:
  CopyTasks(Command& command, platform::Writer& stdout_writer, platform::Writer& stderr_writer,
            platform::Reader* stdin_reader, RunStop& stop)
      : command_(command),
        stdin_reader_(stdin_reader),
        stop_(stop),
        inputs_(stdin_reader != nullptr ? 1 : 0) {
    if (stdin_reader != nullptr) {
      start(input_task_,
            [this] { copyInput(*stdin_reader_, command_.Stdin(), stopping_, inputs_, stop_); },
            [this] { inputs_.fetch_sub(1); });
    }
    start(
        stdout_task_,
        [this, &stdout_writer] { copyOutput(command_.Stdout(), stdout_writer, outputs_, stop_); },
        [this] { command_.Stdout().CloseRead(), outputs_.fetch_sub(1); });
    start(
        stderr_task_,
        [this, &stderr_writer] { copyOutput(command_.Stderr(), stderr_writer, outputs_, stop_); },
        [this] { command_.Stderr().CloseRead(), outputs_.fetch_sub(1); });
    start(done_watch_,
          [this] {
            command_.Wait();
            stop_.Wake();
          },
          [] {});
  }
  CopyTasks(const CopyTasks&) = delete;
  CopyTasks& operator=(const CopyTasks&) = delete;
  ~CopyTasks() {
    for (std::thread* task : {&done_watch_, &input_task_, &stdout_task_, &stderr_task_}) {
      if (task->joinable()) task->join();
    }
  }

  // The command is done and all its output is written.
  bool delivered() const { return command_.Done() && outputs_.load() == 0; }
  bool allEnded() const { return delivered() && inputs_.load() == 0; }
  bool inputEnded() const { return inputs_.load() == 0; }
  // Interrupts the input copy, which then sends no End.
  void stopInput() {
    stopping_.store(true);
    if (stdin_reader_ != nullptr) stdin_reader_->Interrupt();
  }

 private:
  // A task that cannot start (no memory for its stack) stops the run; the
  // copy it would have made is counted as ended.
  template <typename Body, typename Instead>
  void start(std::thread& task, Body body, Instead instead) {
    try {
      task = std::thread(body);
    } catch (const std::system_error&) {
      instead();
      stop_.Stop({1, platform::Status::OutOfMemory()});
    }
  }

  Command& command_;
  platform::Reader* stdin_reader_;
  RunStop& stop_;
  std::atomic<int> outputs_{2};
  std::atomic<int> inputs_;
  std::atomic<bool> stopping_{false};
  std::thread input_task_, stdout_task_, stderr_task_, done_watch_;
};

// The clean-up of a stopped run once its command runs: what the service
// sends from here on is not asked for; what has arrived is written while the
// Signal and the Delete go out.
void cleanUpStopped(const Client& client, const RunStop& stop, Shell& shell, Command& command,
                    CopyTasks& copies) {
  // Only a command that reached its Done state has nothing to signal; a
  // receive loop that failed leaves it running on the service.
  const bool finished = command.Done() && command.err().ok();
  if (platform::Trace* trace = client.parameters().trace.get(); trace != nullptr) {
    trace->Write(std::string("clean-up: the run was stopped; ") +
                 (finished ? "" : "terminating the command, then ") + "deleting the shell");
  }
  copies.stopInput();
  command.StopTraffic();
  client.http().Abandon();
  // The Signal is the next request the service sees from this command.
  const Clock::time_point deadline = stop.cleanup_deadline();
  abandonUntil(client, stop, [&] { return command.Quiet() || Clock::now() >= deadline; });
  if (!finished) {
    (void)awaitPost(client, stop, [&] { return command.Close(); }, signalLimit(client, stop));
  }
  deleteShell(client, stop, shell);
  // A Receive or Send begun just before the abandon may still be held.
  auto all_ended = [&] { return copies.allEnded(); };
  while (!all_ended() && Clock::now() < deadline) {
    client.http().Abandon();
    stop.WaitUntil(all_ended, std::min(Clock::now() + kAbandonAgain, deadline));
  }
  // Past the bound, output not yet written is dropped.
  command.Stdout().CloseRead();
  command.Stderr().CloseRead();
  abandonUntil(client, stop, [&] { return command.Done() && copies.inputEnded(); });
}

RunResult runCommand(const Client& client, std::string_view command_line,
                     platform::Writer& stdout_writer, platform::Writer& stderr_writer,
                     platform::Reader* stdin_reader, RunStop& stop) {
  if (stop.Stopped()) return stop.result();
  if (platform::Status valid = CheckCommandLine(command_line); !valid.ok()) return {1, valid};

  platform::Result<std::unique_ptr<Shell>> created = awaitPost(
      client, stop, [&] { return CreateShell(client); }, Clock::time_point::max(),
      /*drop_unsent=*/true);
  if (!created.ok()) return stop.Stopped() ? stop.result() : RunResult{1, created.status()};
  Shell& shell = **created;

  platform::Result<std::unique_ptr<Command>> started =
      platform::Status::Error(platform::ErrorKind::kAbandoned, "the run was stopped");
  if (!stop.Stopped()) {
    started = awaitPost(
        client, stop, [&] { return shell.Execute(command_line); }, Clock::time_point::max(),
        /*drop_unsent=*/true);
  }
  if (!started.ok()) {
    deleteShell(client, stop, shell);
    return stop.Stopped() ? stop.result() : RunResult{1, started.status()};
  }
  Command& command = **started;

  RunResult result;
  bool cleaned_up = false;
  {
    CopyTasks copies(command, stdout_writer, stderr_writer, stdin_reader, stop);
    stop.WaitUntil([&] { return copies.delivered() || stop.Stopped(); });
    if (copies.delivered()) {
      result = {command.ExitCode(), command.err()};
      // Input that stays open must not hold the run.
      copies.stopInput();
      stop.WaitUntil([&] { return copies.allEnded() || stop.Stopped(); });
    }
    if (stop.Stopped()) {
      cleanUpStopped(client, stop, shell, command, copies);
      cleaned_up = true;
    }
  }  // the copy tasks are joined
  started->reset();  // the receive loop has ended; this joins its thread

  if (!cleaned_up) deleteShell(client, stop, shell);
  return stop.Stopped() ? stop.result() : result;
}

}  // namespace

RunResult Run(const Client& client, std::string_view command, platform::Writer& stdout_writer,
              platform::Writer& stderr_writer, RunStop* stop) {
  RunStop own;
  return runCommand(client, command, stdout_writer, stderr_writer, nullptr,
                    stop != nullptr ? *stop : own);
}

RunResult RunWithInput(const Client& client, std::string_view command,
                       platform::Writer& stdout_writer, platform::Writer& stderr_writer,
                       platform::Reader& stdin_reader, RunStop* stop) {
  RunStop own;
  return runCommand(client, command, stdout_writer, stderr_writer, &stdin_reader,
                    stop != nullptr ? *stop : own);
}

}  // namespace remoteshell
