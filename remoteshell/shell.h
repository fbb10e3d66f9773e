// Shell: one remote shell on the WinRM service, known by the identifier the
// service gave it. CreateShell makes one; Execute starts a command line in
// it; Close deletes it.
//
// A shell refers to its client, which must outlive it, and must itself
// outlive every command started in it.
//
// Thread safety: Execute and Close post through the client and may be called
// from several threads; the shell itself never changes.
#ifndef REMOTESHELL_SHELL_H_
#define REMOTESHELL_SHELL_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"

namespace remoteshell {

class Client;
class Command;

class Shell {
 public:
  // A shell of `client` (null only in tests of a command's checks).
  Shell(const Client* client, std::string id) : client_(client), id_(std::move(id)) {}
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  const Client* client() const { return client_; }
  const std::string& id() const { return id_; }

  // Starts `command` with `arguments` and returns the running command, whose
  // receive loop has started.
  platform::Result<std::unique_ptr<Command>> Execute(
      std::string_view command, const std::vector<std::string>& arguments = {});

  // Deletes the shell on the service; returns the error of that request.
  platform::Status Close();

 private:
  const Client* client_;
  std::string id_;
};

// Creates a shell on the service (a Create request) for `client`.
platform::Result<std::unique_ptr<Shell>> CreateShell(const Client& client);

}  // namespace remoteshell

#endif  // REMOTESHELL_SHELL_H_
