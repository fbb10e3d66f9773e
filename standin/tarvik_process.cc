#include "standin/tarvik_process.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>

#include "gtest/gtest.h"
#include "platform/base64/base64.h"
#include "platform/testing/tcp_table.h"

namespace standin {
namespace {

using platform::Result;
using platform::Status;
using platform::testing::ProcessOptions;
using platform::testing::StdinMode;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr size_t kOutputKept = 65536;

// The inodes of the sockets `pid` holds open.
std::set<unsigned long> socketInodes(pid_t pid) {
  std::set<unsigned long> inodes;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(dir.c_str());
  if (fds == nullptr) return inodes;
  while (dirent* entry = readdir(fds)) {
    char target[128];
    ssize_t length = readlink((dir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
    if (length <= 0) continue;
    target[length] = '\0';
    unsigned long inode = 0;
    if (sscanf(target, "socket:[%lu]", &inode) == 1) inodes.insert(inode);
  }
  closedir(fds);
  return inodes;
}

// Whether `pid` holds a TCP socket in SYN_SENT towards `port`, by the
// kernel's table of its network namespace.
bool synSentTo(pid_t pid, int port) {
  const std::set<unsigned long> inodes = socketInodes(pid);
  for (const platform::testing::TcpSocket& socket : platform::testing::TcpSockets(pid)) {
    if (socket.state == platform::testing::kSynSent && socket.remote_port == port &&
        inodes.count(socket.inode) > 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

ProcessOptions TarvikOptions(const StandinProcess& service, const std::vector<std::string>& args,
                             const TarvikTarget& target) {
  ProcessOptions options;
  options.argv = {BuiltProgram("tarvik/tarvik"), "-hostname", target.hostname, "-port",
                  service.port_text()};
  options.argv.insert(options.argv.end(), args.begin(), args.end());
  if (target.account) {
    options.env = {{"WINRM_USERNAME", "user"}, {"WINRM_PASSWORD", "pass"}};
  } else {
    options.env = {{"WINRM_USERNAME", std::nullopt}, {"WINRM_PASSWORD", std::nullopt}};
  }
  return options;
}

std::unique_ptr<StandinProcess> StartService(const std::vector<std::string>& args) {
  Result<std::unique_ptr<StandinProcess>> service = StandinProcess::Start(args);
  EXPECT_TRUE(service.ok()) << service.message();
  return service.ok() ? std::move(*service) : nullptr;
}

platform::testing::ProcessResult RunTarvik(const StandinProcess& service,
                                           const std::vector<std::string>& args) {
  return platform::testing::RunProcess(TarvikOptions(service, args));
}

void ExpectTraceEventsInOrder(const std::string& trace, const std::vector<std::string>& events) {
  size_t at = 0;
  for (const std::string& event : events) {
    const size_t found = trace.find(event, at);
    EXPECT_NE(found, std::string::npos) << "no \"" << event << "\" after " << at << " in\n"
                                        << trace;
    if (found != std::string::npos) at = found;
  }
}

void ExpectTraceHoldsNone(const std::string& trace, const std::vector<std::string>& secrets) {
  for (const std::string& secret : secrets) {
    EXPECT_EQ(trace.find(secret), std::string::npos) << "\"" << secret << "\" in\n" << trace;
  }
}

void RunInShell(const std::string& script, ProcessOptions* options) {
  std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh"};
  argv.insert(argv.end(), options->argv.begin(), options->argv.end());
  options->argv = std::move(argv);
}

std::string HeaderOf(const RecordedRequest& request, const std::string& name) {
  auto found = request.headers.find(name);
  return found == request.headers.end() ? "" : found->second;
}

AuthorizationSeen SeenAuthorization(const RecordedRequest& request) {
  AuthorizationSeen seen;
  const std::string value = HeaderOf(request, "Authorization");
  const size_t space = value.find(' ');
  seen.scheme = value.substr(0, space);
  if (seen.scheme == "Basic" || space == std::string::npos) return seen;
  // An NTLM message starts with its 8-byte signature and 4-byte type.
  Result<std::string> decoded = platform::base64::Decode(value.substr(space + 1));
  if (decoded.ok() && decoded->size() >= 12) {
    seen.message = std::move(decoded).value();
    seen.ntlm_type = static_cast<unsigned char>(seen.message[8]);
  }
  return seen;
}

Result<std::unique_ptr<TarvikProcess>> TarvikProcess::Start(ProcessOptions options,
                                                            bool piped_input) {
  std::unique_ptr<TarvikProcess> process(new TarvikProcess());
  int out[2], err[2], in[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) return Status::Errorf("pipe: %s", strerror(errno));
  if (pipe2(err, O_CLOEXEC) != 0) {
    close(out[0]);
    close(out[1]);
    return Status::Errorf("pipe: %s", strerror(errno));
  }
  if (piped_input) {
    if (pipe2(in, O_CLOEXEC) != 0) {
      for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
      return Status::Errorf("pipe: %s", strerror(errno));
    }
    options.stdin_mode = StdinMode::kOpenPipe;
  }
  process->started_ = Clock::now();
  process->pid_ = platform::testing::StartProcess(options, out[1], err[1], in[0]);
  close(out[1]);
  close(err[1]);
  if (in[0] >= 0) close(in[0]);
  process->input_ = in[1];
  if (process->pid_ <= 0) {
    close(out[0]);
    close(err[0]);
    return Status::Error("tarvik could not be started");
  }
  TarvikProcess* raw = process.get();
  process->reader_ = std::thread([raw, o = out[0], e = err[0]] { raw->collect(o, e); });
  return process;
}

TarvikProcess::~TarvikProcess() {
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
  CloseInput();
}

bool TarvikProcess::Write(const std::string& bytes) {
  size_t written = 0;
  while (input_ >= 0 && written < bytes.size()) {
    ssize_t n = write(input_, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += n;
  }
  return written == bytes.size();
}

void TarvikProcess::CloseInput() {
  if (input_ >= 0) close(input_);
  input_ = -1;
}

void TarvikProcess::Send(int signal) {
  stopped_at_ = Clock::now();
  kill(pid_, signal);
}

bool TarvikProcess::AwaitOutput(const std::string& text) const {
  return AwaitTrue([&] { return out().find(text) != std::string::npos; });
}

bool TarvikProcess::AwaitConnecting(int port) const {
  return AwaitTrue([&] { return synSentTo(pid_, port); });
}

int TarvikProcess::Wait() {
  Clock::time_point until = Clock::now() + seconds(60);
  int status = 0;
  while (waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > until) kill(pid_, SIGKILL);
    std::this_thread::sleep_for(milliseconds(5));
  }
  exited_at_ = Clock::now();
  waited_ = true;
  if (reader_.joinable()) reader_.join();
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

TarvikProcess::Clock::duration TarvikProcess::Elapsed() const {
  return exited_at_ - (stopped_at_ == Clock::time_point() ? started_ : stopped_at_);
}

std::string TarvikProcess::out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

size_t TarvikProcess::out_size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_size_;
}

std::string TarvikProcess::err() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

void TarvikProcess::collect(int out, int err) {
  pollfd fds[2] = {{out, POLLIN, 0}, {err, POLLIN, 0}};
  int open = 2;
  char buffer[65536];
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (pollfd& fd : fds) {
      if (fd.fd < 0 || fd.revents == 0) continue;
      ssize_t got = read(fd.fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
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
        if (out_.size() > kOutputKept) out_.erase(0, out_.size() - kOutputKept);
      } else {
        err_.append(buffer, got);
      }
    }
  }
}

}  // namespace standin
