// One Receive round of a command's receive loop. The answer's stdout and
// stderr bytes are decoded into two buffers that live only for the round;
// each is handed to its pipe in one write, which returns once the reader has
// taken it all (or has given up reading, when the write fails and the bytes
// are dropped). So the next Receive is posted only after the caller took the
// output of this one, and memory stays bounded by one answer.
#include <string>

#include "remoteshell/client.h"
#include "remoteshell/command.h"
#include "remoteshell/request.h"
#include "remoteshell/response.h"
#include "remoteshell/shell.h"

namespace remoteshell {

std::pair<bool, platform::Status> Command::slurpAllOutput() {
  if (platform::Status checked = check(); !checked.ok()) {
    closeOutput(checked);
    return {true, checked};
  }
  auto request = NewGetOutputRequest(client_->url(), shell_->id(), id_, "stdout stderr",
                                     &client_->parameters());
  idle_answer_ = false;
  // Stopped: the loop ends at its next test of `cancel`.
  if (!beginPost()) return {false, platform::OkStatus()};
  platform::Result<std::string> response = client_->sendRequest(*request);
  endPost();
  request.reset();
  if (!response.ok()) {
    const std::string& text = response.message();
    if (isOperationTimeout(text)) {
      idle_answer_ = true;
      return {false, response.status()};
    }
    if (text.find("EOF") != std::string::npos) exitCode_ = kConnectionLostExitCode;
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
    exitCode_ = state->exitCode;
    closeOutput(platform::OkStatus());
  }
  return {state->finished, platform::OkStatus()};
}

bool Command::isOperationTimeout(const std::string& error) {
  if (error.find("OperationTimeout") != std::string::npos) return true;
  // "http error %d: " and the fault envelope.
  constexpr std::string_view kHttpError = "http error ";
  if (!error.starts_with(kHttpError)) return false;
  size_t body = error.find(": ", kHttpError.size());
  return body != std::string::npos &&
         IsOperationTimeoutFault(std::string_view(error).substr(body + 2));
}

}  // namespace remoteshell
