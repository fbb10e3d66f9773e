#include "platform/http/dial_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::http {
namespace {

// send may take only part of the data: with 10 bytes given and 4 taken, data moves on by 4 and 6
// remain. MSG_NOSIGNAL turns a closed peer into a false result instead of a SIGPIPE.
bool writeAll(int socket, const char* data, size_t size) {
  while (size > 0) {
    ssize_t written = ::send(socket, data, size, MSG_NOSIGNAL);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// Copies between libcurl's end and the dialed socket until libcurl closes
// its end; the peer's end of stream is passed on as a half close.
void pump(int local, int dialed) {
  char buffer[65536];
  bool peer_open = true;
  for (;;) {
    pollfd fds[2] = {{local, POLLIN, 0}, {peer_open ? dialed : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      ssize_t got = ::recv(local, buffer, sizeof buffer, 0);
      if (got <= 0 || !writeAll(dialed, buffer, static_cast<size_t>(got))) break;
    }
    if (fds[1].revents != 0) {
      ssize_t got = ::recv(dialed, buffer, sizeof buffer, 0);
      if (got <= 0) {
        peer_open = false;
        ::shutdown(local, SHUT_WR);
      } else if (!writeAll(local, buffer, static_cast<size_t>(got))) {
        break;
      }
    }
  }
  ::close(local);
  ::close(dialed);
}

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

// Binds `socket` to a fresh loopback port and returns it, or -1.
int bindLoopback(int socket) {
  // Port 0 lets the kernel choose a free port, which getsockname then reads back.
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return -1;
  }
  return ntohs(address.sin_port);
}

}  // namespace

Result<std::unique_ptr<DialRelay>> DialRelay::New() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = listener < 0 ? -1 : bindLoopback(listener);
  if (port < 0 || ::listen(listener, 8) != 0) {
    // Read errno before close can overwrite it.
    std::string problem = ErrorDescription(errno);
    if (listener >= 0) ::close(listener);
    return Status::Error("relay socket: " + problem);
  }
  return std::unique_ptr<DialRelay>(new DialRelay(listener, port));
}

// acceptor_ is declared last and so initialised last: its thread finds the mutex, map and vector
// already built.
DialRelay::DialRelay(int listener, int port)
    : listener_(listener), port_(port), acceptor_([this] { acceptLoop(); }) {}

// The acceptor is joined first because it appends to pumps_. The joins then last until each pump
// has ended, and sockets still in waiting_ have no pump to close them.
DialRelay::~DialRelay() {
  ::shutdown(listener_, SHUT_RDWR);  // ends the acceptor's accept
  acceptor_.join();
  ::close(listener_);
  for (std::thread& thread : pumps_) thread.join();
  for (const auto& [port, dialed] : waiting_) ::close(dialed);
}

void DialRelay::acceptLoop() {
  for (;;) {
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int local = ::accept4(listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (local < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = waiting_.find(ntohs(peer.sin_port));
    if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || found == waiting_.end()) {
      ::close(local);  // not one of ours
      continue;
    }
    int dialed = found->second;
    waiting_.erase(found);
    pumps_.emplace_back([local, dialed] { pump(local, dialed); });
  }
}

int DialRelay::Open(int dialed) {
  int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int port = socket < 0 ? -1 : bindLoopback(socket);
  if (port < 0) {
    if (socket >= 0) ::close(socket);
    ::close(dialed);
    return -1;
  }
  // The entry is filed before the caller gets the socket, so it is there when the connection
  // arrives; the acceptor closes connections from unfiled ports.
  std::lock_guard<std::mutex> lock(mutex_);
  waiting_[port] = dialed;
  return socket;
}

}  // namespace platform::http
