#include "remoteshell/shell.h"

#include "remoteshell/client.h"
#include "remoteshell/command.h"
#include "remoteshell/request.h"
#include "remoteshell/response.h"

namespace remoteshell {

platform::Result<std::unique_ptr<Shell>> CreateShell(const Client& client) {
  auto request = NewOpenShellRequest(client.url(), &client.parameters());
  platform::Result<std::string> response = client.sendRequest(*request);
  if (!response.ok()) return response.status();
  platform::Result<std::string> id = ParseOpenShellResponse(*response);
  if (!id.ok()) return id.status();
  return std::make_unique<Shell>(&client, std::move(*id));
}

platform::Result<std::unique_ptr<Command>> Shell::Execute(
    std::string_view command, const std::vector<std::string>& arguments) {
  auto request = NewExecuteCommandRequest(client_->url(), id_, command, arguments,
                                          &client_->parameters());
  platform::Result<std::string> response = client_->sendRequest(*request);
  if (!response.ok()) return response.status();
  platform::Result<std::string> id = ParseExecuteCommandResponse(*response);
  if (!id.ok()) return id.status();
  return newCommand(client_, id_, std::move(*id));
}

// Reports just the post's status: the answer's text is dropped unparsed, and id_ keeps its value
// afterwards.
platform::Status Shell::Close() {
  auto request = NewDeleteShellRequest(client_->url(), id_, &client_->parameters());
  return client_->sendRequest(*request).status();
}

}  // namespace remoteshell
