// A command's receive loop runs one Receive round after another. In each,
// the answer's stdout and stderr bytes are decoded into two buffers that
// live only for the round; each is handed to its pipe in one write, which
// returns once the reader has taken it all (or has given up reading, when
// the write fails and the bytes are dropped). So the next Receive is posted
// only after the caller took the output of this one, and memory stays
// bounded by one answer.
#include "remoteshell/command.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <string>
#include <system_error>

#include "remoteshell/client.h"
#include "remoteshell/request.h"
#include "remoteshell/response.h"

namespace remoteshell {

std::unique_ptr<Command> newCommand(const Client* client, std::string shell_id, std::string id) {
  std::unique_ptr<Command> command(new Command(client, std::move(shell_id), std::move(id)));
  Command* loop = command.get();
  try {
    command->receive_loop_ = std::thread([loop] { loop->fetchOutput(); });
  } catch (const std::system_error&) {
    // No thread for the loop (no memory for its stack): it ends before it
    // began, as after a failed Receive.
    command->err_ = platform::Status::OutOfMemory();
    command->closeOutput(command->err_);
    command->done_.Fire();
  }
  return command;
}

Command::Command(const Client* client, std::string shell_id, std::string id)
    : client_(client),
      shell_id_(std::move(shell_id)),
      id_(std::move(id)),
      stdin_(
          [this](std::string_view bytes, bool end) { return sendInput(bytes, end); },
          [this] { return Close(); },
          client != nullptr ? client->parameters().EnvelopeSize : DefaultParameters().EnvelopeSize),
      stdout_([this] { return Close(); }),
      stderr_([this] { return Close(); }) {}

Command::~Command() {
  if (!receive_loop_.joinable()) return;
  // A command still running is stopped on the service too, which answers the
  // Receive it holds at once instead of at the end of its operation timeout.
  if (!done_.Fired()) (void)Close();
  cancel_.Fire();
  stdout_.CloseRead();
  stderr_.CloseRead();
  receive_loop_.join();
}

platform::Status Command::check() const {
  if (id_.empty()) return platform::Status::Error("Command has already been closed");
  if (shell_id_.empty()) return platform::Status::Error("Command has no associated shell");
  if (client_ == nullptr) return platform::Status::Error("Command has no associated client");
  return platform::OkStatus();
}

platform::Status Command::Close() {
  RETURN_IF_ERROR(check());
  cancel_.Fire();
  auto request = NewSignalRequest(client_->url(), shell_id_, id_, &client_->parameters());
  return client_->sendRequest(*request).status();
}

platform::Status Command::sendInput(std::string_view bytes, bool end) {
  RETURN_IF_ERROR(check());
  auto request = NewSendInputRequest(client_->url(), shell_id_, id_, bytes,
                                     &client_->parameters(), end);
  if (!beginPost()) {
    return platform::Status::Error(platform::ErrorKind::kAbandoned,
                                   "the command's traffic was stopped");
  }
  platform::Status sent = client_->sendRequest(*request).status();
  endPost();
  return sent;
}

void Command::StopTraffic() {
  std::lock_guard<std::mutex> lock(traffic_gate_);
  traffic_stopped_ = true;
  cancel_.Fire();
}

bool Command::Quiet() const {
  std::lock_guard<std::mutex> lock(traffic_gate_);
  return posts_in_flight_ == 0;
}

bool Command::beginPost() {
  std::lock_guard<std::mutex> lock(traffic_gate_);
  if (traffic_stopped_) return false;
  ++posts_in_flight_;
  return true;
}

void Command::endPost() {
  std::lock_guard<std::mutex> lock(traffic_gate_);
  --posts_in_flight_;
}

void Command::closeOutput(const platform::Status& error) {
  stderr_.pipe().CloseWrite(error);
  stdout_.pipe().CloseWrite(error);
}

namespace {

constexpr std::chrono::milliseconds kFirstPause{10};
constexpr std::chrono::milliseconds kLongestPause{1000};

}  // namespace

void Command::fetchOutput() {
  std::chrono::nanoseconds pause{0};
  for (;;) {
    if (cancel_.Fired()) {
      closeOutput(platform::OkStatus());
      break;
    }
    std::pair<bool, platform::Status> round;
    auto began = std::chrono::steady_clock::now();
    try {
      round = slurpAllOutput();
    } catch (const std::bad_alloc&) {
      round = {true, platform::Status::OutOfMemory()};
      closeOutput(round.second);
    }
    if (round.first) {
      err_ = std::move(round.second);
      break;
    }
    // An answer the service held for a while paces the loop by itself.
    if (idle_answer_ && std::chrono::steady_clock::now() - began < kLongestPause) {
      pause = pause.count() == 0 ? std::chrono::nanoseconds(kFirstPause)
                                 : std::min<std::chrono::nanoseconds>(2 * pause, kLongestPause);
      (void)cancel_.WaitFor(pause);
    } else if (!idle_answer_) {
      pause = std::chrono::nanoseconds(0);
    }
  }
  done_.Fire();
}

std::pair<bool, platform::Status> Command::slurpAllOutput() {
  if (platform::Status checked = check(); !checked.ok()) {
    closeOutput(checked);
    return {true, checked};
  }
  auto request = NewGetOutputRequest(client_->url(), shell_id_, id_, "stdout stderr",
                                     &client_->parameters());
  idle_answer_ = false;
  // Stopped: the loop ends at its next test of `cancel`.
  if (!beginPost()) return {false, platform::OkStatus()};
  platform::Result<std::string> response = client_->sendRequest(*request);
  endPost();
  request.reset();
  if (!response.ok()) {
    if (isOperationTimeout(response.status())) {
      if (platform::Trace* trace = client_->parameters().trace.get(); trace != nullptr) {
        trace->Write("retry: no output within the operation timeout; Receive again");
      }
      idle_answer_ = true;
      return {false, response.status()};
    }
    if (endedByEof(response.status())) exitCode_ = kConnectionLostExitCode;
    closeOutput(response.status());
    return {true, response.status()};
  }
  std::string out, err;
  platform::Result<OutputState> state = ParseSlurpOutputErrResponse(*response, &out, &err);
  if (!state.ok()) {
    closeOutput(state.status());
    return {true, state.status()};
  }
  std::string().swap(*response);  // the text is no longer needed
  idle_answer_ = out.empty() && err.empty() && !state->finished;
  if (!out.empty()) (void)stdout_.pipe().Write(out);
  if (!err.empty()) (void)stderr_.pipe().Write(err);
  if (state->finished) {
    exitCode_ = state->exit_code;
    closeOutput(platform::OkStatus());
  }
  return {state->finished, platform::OkStatus()};
}

bool Command::isOperationTimeout(const platform::Status& error) {
  if (error.message().find("OperationTimeout") != std::string::npos) return true;
  return error.kind() == platform::ErrorKind::kSoapFault &&
         IsOperationTimeoutFault(error.detail());
}

bool Command::endedByEof(const platform::Status& error) {
  return error.message().find("EOF") != std::string::npos;
}

}  // namespace remoteshell
