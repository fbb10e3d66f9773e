// The real tarvik program stopped by signals and by -deadline, against the
// stand-in service: the exit status, what was written, which requests went
// out (a Signal `terminate` for the command, then the Delete of the shell),
// and how long the program took to exit after the stop. The clean-up's
// bound is 10 seconds; the limits below leave room for a loaded machine
// while still telling a bounded clean-up from a wait for the service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/process.h"
#include "standin/standin_process.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;
using standin::RecordedRequest;
using standin::StandinProcess;

const char kTerminate[] = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/signal/terminate";

// The clean-up's bound, and what a bounded exit may take beyond the moment
// it was due.
constexpr seconds kCleanupBound{10};
constexpr seconds kSlack{3};

std::unique_ptr<StandinProcess> Service(const std::vector<std::string>& args = {}) {
  auto service = StandinProcess::Start(args);
  EXPECT_TRUE(service.ok()) << service.message();
  return service.ok() ? std::move(*service) : nullptr;
}

// Waits until the service has received `count` requests of `action`.
bool AwaitRequests(const StandinProcess& service, const std::string& action, size_t count = 1) {
  for (Clock::time_point until = Clock::now() + seconds(20); Clock::now() < until;) {
    if (service.Requests(action).size() >= count) return true;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return false;
}

std::string CommandIdOf(const RecordedRequest& request) {
  std::smatch match;
  static const std::regex id("CommandId=\"([^\"]+)\"");
  return std::regex_search(request.body, match, id) ? match[1].str() : "";
}

// One tarvik process, its output collected as it runs (standard output's
// last 64 KiB and its length, so that endless output costs no memory).
class Tarvik {
 public:
  Tarvik(int port, std::vector<std::string> options, const std::string& command,
         bool pipedInput = false) {
    platform::testing::ProcessOptions process;
    process.argv = {standin::BuiltProgram("tarvik/tarvik"), "-hostname", "127.0.0.1", "-port",
                    std::to_string(port)};
    process.argv.insert(process.argv.end(), options.begin(), options.end());
    process.argv.push_back(command);
    process.env = {{"WINRM_USERNAME", "user"}, {"WINRM_PASSWORD", "pass"}};
    int out[2], err[2], in[2] = {-1, -1};
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    if (pipedInput) {
      EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
      process.stdin_mode = platform::testing::StdinMode::kOpenPipe;
    }
    started_ = Clock::now();
    pid_ = platform::testing::StartProcess(process, out[1], err[1], in[0]);
    EXPECT_GT(pid_, 0);
    close(out[1]);
    close(err[1]);
    if (in[0] >= 0) close(in[0]);
    input_ = in[1];
    reader_ = std::thread([this, o = out[0], e = err[0]] { collect(o, e); });
  }
  ~Tarvik() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (input_ >= 0) close(input_);
  }

  void Write(const std::string& bytes) {
    EXPECT_EQ(write(input_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Sends `signal` and notes when, for Elapsed.
  void Send(int signal) {
    stopped_at_ = Clock::now();
    kill(pid_, signal);
  }
  // Waits until standard output contains `text`.
  bool AwaitOutput(const std::string& text) {
    for (Clock::time_point until = Clock::now() + seconds(20); Clock::now() < until;) {
      if (out().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
  }

  // Waits for the exit (killing the program after a minute); the exit
  // status, or -signal when a signal ended it.
  int Wait() {
    Clock::time_point until = Clock::now() + seconds(60);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() > until) kill(pid_, SIGKILL);
      std::this_thread::sleep_for(milliseconds(5));
    }
    exited_at_ = Clock::now();
    waited_ = true;
    reader_.join();
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  }

  // From the last Send (or the start) to the exit.
  Clock::duration Elapsed() const {
    return exited_at_ - (stopped_at_ == Clock::time_point() ? started_ : stopped_at_);
  }
  Clock::duration SinceStart() const { return exited_at_ - started_; }
  std::string out() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
  }
  size_t outSize() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_size_;
  }
  std::string err() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return err_;
  }

 private:
  void collect(int out, int err) {
    pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
    int open = 2;
    char buffer[65536];
    while (open > 0) {
      if (poll(fds, 2, -1) < 0) continue;
      for (pollfd& fd : fds) {
        if (fd.fd < 0 || fd.revents == 0) continue;
        ssize_t got = read(fd.fd, buffer, sizeof buffer);
        if (got <= 0) {
          close(fd.fd);
          fd.fd = -1;
          --open;
          continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        if (fd.fd == out) {
          out_.append(buffer, got);
          out_size_ += got;
          if (out_.size() > 65536) out_.erase(0, out_.size() - 65536);
        } else {
          err_.append(buffer, got);
        }
      }
    }
  }

  pid_t pid_ = -1;
  int input_ = -1;
  bool waited_ = false;
  Clock::time_point started_, stopped_at_, exited_at_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::string out_, err_;
  size_t out_size_ = 0;
};

// The Signal went to the command the service started, and the Delete came
// last.
void ExpectSignalThenDelete(const StandinProcess& service) {
  std::vector<RecordedRequest> signals = service.Requests("signal");
  ASSERT_EQ(signals.size(), 1u);
  EXPECT_EQ(signals[0].code, kTerminate);
  std::vector<RecordedRequest> receives = service.Requests("receive");
  ASSERT_FALSE(receives.empty());
  EXPECT_EQ(signals[0].command, CommandIdOf(receives[0]));
  std::vector<std::string> actions = service.Actions();
  ASSERT_GE(actions.size(), 2u);
  EXPECT_EQ(actions.end()[-2], "signal");
  EXPECT_EQ(actions.back(), "delete");
}

TEST(StopBySignalTest, DuringASilentCommand) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    auto service = Service();
    ASSERT_NE(service, nullptr);
    Tarvik tarvik(service->port(), {}, "out=before\\n;silent=60000");
    ASSERT_TRUE(AwaitRequests(*service, "receive", 2));  // the second is held
    tarvik.Send(signal);
    EXPECT_EQ(tarvik.Wait(), 128 + signal);
    EXPECT_LT(tarvik.Elapsed(), seconds(3));
    EXPECT_EQ(tarvik.out(), "before\n");
    EXPECT_EQ(tarvik.err(), "");
    ExpectSignalThenDelete(*service);
  }
}

// Input stops being forwarded: no End is sent for it.
TEST(StopBySignalTest, WhileInputIsForwarded) {
  auto service = Service();
  ASSERT_NE(service, nullptr);
  Tarvik tarvik(service->port(), {}, "cat", /*pipedInput=*/true);
  tarvik.Write("hello\n");
  ASSERT_TRUE(tarvik.AwaitOutput("hello\n"));
  tarvik.Send(SIGTERM);
  EXPECT_EQ(tarvik.Wait(), 143);
  EXPECT_LT(tarvik.Elapsed(), seconds(3));
  EXPECT_EQ(tarvik.out(), "hello\n");
  ExpectSignalThenDelete(*service);
  for (const RecordedRequest& send : service->Requests("send")) {
    EXPECT_EQ(send.body.find("End=\"true\""), std::string::npos);
  }
}

// Create is answered after the signal: the shell it names is deleted.
TEST(StopBySignalTest, DuringCreate) {
  auto service = Service({"--fault", "create:delay=2000"});
  ASSERT_NE(service, nullptr);
  Tarvik tarvik(service->port(), {}, "out=never");
  ASSERT_TRUE(AwaitRequests(*service, "create"));
  tarvik.Send(SIGTERM);
  EXPECT_EQ(tarvik.Wait(), 143);
  EXPECT_LT(tarvik.Elapsed(), seconds(2) + kSlack);
  EXPECT_EQ(tarvik.out(), "");
  EXPECT_EQ(service->Actions(), (std::vector<std::string>{"create", "delete"}));
}

// Create is never answered: the program gives up when the bound runs out.
TEST(StopBySignalTest, BeforeTheServiceEverAnswers) {
  auto service = Service({"--fault", "create:hang"});
  ASSERT_NE(service, nullptr);
  Tarvik tarvik(service->port(), {}, "out=never");
  ASSERT_TRUE(AwaitRequests(*service, "create"));
  tarvik.Send(SIGINT);
  EXPECT_EQ(tarvik.Wait(), 130);
  EXPECT_LT(tarvik.Elapsed(), kCleanupBound + kSlack);
  EXPECT_EQ(tarvik.out(), "");
  EXPECT_EQ(service->Actions(), std::vector<std::string>{"create"});
}

// A second signal during the clean-up ends the program at once, with its
// own number.
TEST(StopBySignalTest, ASecondSignalExitsAtOnce) {
  auto service = Service({"--fault", "create:hang"});
  ASSERT_NE(service, nullptr);
  Tarvik tarvik(service->port(), {}, "out=never");
  ASSERT_TRUE(AwaitRequests(*service, "create"));
  tarvik.Send(SIGTERM);
  std::this_thread::sleep_for(milliseconds(300));
  tarvik.Send(SIGINT);
  EXPECT_EQ(tarvik.Wait(), 130);
  EXPECT_LT(tarvik.Elapsed(), seconds(2));
}

// Neither the Signal nor the Delete is answered: each waits the -timeout,
// and the clean-up as a whole no longer than its bound.
TEST(StopBySignalTest, AServiceThatNeverAnswersTheCleanUp) {
  struct Case {
    const char* timeout;
    Clock::duration least, most;
    bool deleted;  // the bound left time for the Delete
  };
  const Case cases[] = {
      {"2s", seconds(4), seconds(4) + kSlack, true},
      {"0s", kCleanupBound, kCleanupBound + kSlack, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeout);
    auto service = Service({"--fault", "signal:hang", "--fault", "delete:hang"});
    ASSERT_NE(service, nullptr);
    Tarvik tarvik(service->port(), {"-timeout", c.timeout}, "silent=60000");
    ASSERT_TRUE(AwaitRequests(*service, "receive"));
    tarvik.Send(SIGTERM);
    EXPECT_EQ(tarvik.Wait(), 143);
    EXPECT_GE(tarvik.Elapsed(), c.least - milliseconds(100));
    EXPECT_LT(tarvik.Elapsed(), c.most);
    std::vector<std::string> actions = service->Actions();
    ASSERT_GE(actions.size(), 2u);
    if (c.deleted) {
      EXPECT_EQ(actions.end()[-2], "signal");
      EXPECT_EQ(actions.back(), "delete");
    } else {
      EXPECT_EQ(actions.back(), "signal");
    }
  }
}

TEST(DeadlineTest, DuringASilentCommand) {
  auto service = Service();
  ASSERT_NE(service, nullptr);
  Tarvik tarvik(service->port(), {"-deadline", "2s"}, "out=before\\n;silent=60000");
  EXPECT_EQ(tarvik.Wait(), 124);
  EXPECT_GE(tarvik.SinceStart(), seconds(2));
  EXPECT_LT(tarvik.SinceStart(), seconds(2) + kSlack);
  EXPECT_EQ(tarvik.out(), "before\ndeadline of 2s exceeded\n");
  EXPECT_EQ(tarvik.err(), "");
  ExpectSignalThenDelete(*service);
}

// The clean-up after the deadline runs into its own bound: the line is
// printed once, and the status is still the deadline's.
TEST(DeadlineTest, WhenTheCleanUpIsNeverAnswered) {
  auto service = Service({"--fault", "signal:hang", "--fault", "delete:hang"});
  ASSERT_NE(service, nullptr);
  Tarvik tarvik(service->port(), {"-deadline", "1s"}, "out=before\\n;silent=60000");
  EXPECT_EQ(tarvik.Wait(), 124);
  EXPECT_GE(tarvik.SinceStart(), seconds(1) + kCleanupBound - milliseconds(100));
  EXPECT_LT(tarvik.SinceStart(), seconds(1) + kCleanupBound + kSlack);
  EXPECT_EQ(tarvik.out(), "before\ndeadline of 1s exceeded\n");
  EXPECT_EQ(service->Actions().back(), "signal");
}

TEST(DeadlineTest, DuringEndlessOutput) {
  auto service = Service();
  ASSERT_NE(service, nullptr);
  Tarvik tarvik(service->port(), {"-deadline=1500ms"}, "chunk=4096;outbytes=1000000000000");
  EXPECT_EQ(tarvik.Wait(), 124);
  EXPECT_LT(tarvik.SinceStart(), milliseconds(1500) + kSlack);
  EXPECT_GT(tarvik.outSize(), 4096u * 10);
  const std::string message = "deadline of 1.5s exceeded\n";
  std::string out = tarvik.out();
  ASSERT_GE(out.size(), message.size());
  EXPECT_EQ(out.substr(out.size() - message.size()), message);
  // Every answer received was written whole.
  EXPECT_EQ((tarvik.outSize() - message.size()) % 4096, 0u);
  ExpectSignalThenDelete(*service);
}

// A host whose listener never takes the connection: the Create never went
// out, so nothing can have been made; the program exits at once.
TEST(DeadlineTest, AgainstAHostThatAcceptsNoConnection) {
  auto listener = Service({"--full-backlog"});
  ASSERT_NE(listener, nullptr);
  Tarvik tarvik(listener->port(), {"-deadline", "1s"}, "out=never");
  EXPECT_EQ(tarvik.Wait(), 124);
  EXPECT_GE(tarvik.SinceStart(), seconds(1));
  EXPECT_LT(tarvik.SinceStart(), seconds(1) + kSlack);
  EXPECT_EQ(tarvik.out(), "deadline of 1s exceeded\n");
}

TEST(StopBySignalTest, WhileConnectingToAHostThatAcceptsNoConnection) {
  auto listener = Service({"--full-backlog"});
  ASSERT_NE(listener, nullptr);
  Tarvik tarvik(listener->port(), {}, "out=never");
  std::this_thread::sleep_for(milliseconds(500));
  tarvik.Send(SIGTERM);
  EXPECT_EQ(tarvik.Wait(), 143);
  EXPECT_LT(tarvik.Elapsed(), kSlack);
  EXPECT_EQ(tarvik.out(), "");
}

}  // namespace
