#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/http/testing/test_server.h"

namespace platform::http::testing {
int ListenOnLoopback(int backlog, int* port) {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) std::abort();
  int yes = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, backlog) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::abort();
  }
  *port = ntohs(address.sin_port);
  return listener;
}

int SocketsTo(int port, int state) {
  int sockets = 0;
  for (const platform::testing::TcpSocket& socket : platform::testing::TcpSockets()) {
    sockets += socket.remote_address == "0100007F" && socket.remote_port == port &&
               socket.state == state;
  }
  return sockets;
}

void AwaitSocketsTo(int port, int state, int count) {
  while (SocketsTo(port, state) < count) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

FullListener::FullListener() {
  listener_ = ListenOnLoopback(0, &port_);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // One filler takes the backlog's one place, the other waits. Which one,
  // and whether the waiting one shows as a connect under way, depends on
  // when the kernel gets to their handshakes (a busy machine defers them),
  // so the fillers are told apart from the connects a test waits for by
  // their sockets, not by a count taken once.
  for (int i = 0; i < 2; ++i) {
    int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
    fillers_.push_back(filler);
    struct stat status {};
    if (::fstat(filler, &status) == 0) filler_inodes_.push_back(status.st_ino);
  }
  // The backlog is full once a filler is in the listener's queue, which
  // makes the listener readable.
  pollfd queued{listener_, POLLIN, 0};
  ::poll(&queued, 1, 5000);
}

FullListener::~FullListener() {
  for (int filler : fillers_) ::close(filler);
  ::close(listener_);
}

std::string FullListener::url() const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/wsman";
}

int FullListener::connectAttempts() const {
  int attempts = 0;
  for (const platform::testing::TcpSocket& socket : platform::testing::TcpSockets()) {
    attempts += socket.remote_address == "0100007F" && socket.remote_port == port_ &&
                socket.state == kSynSent &&
                std::find(filler_inodes_.begin(), filler_inodes_.end(), socket.inode) ==
                    filler_inodes_.end();
  }
  return attempts;
}

void FullListener::AwaitConnectAttempts(int count) const {
  while (connectAttempts() < count) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

}  // namespace platform::http::testing
