// DialRelay: carries a connection's traffic over sockets made by a dial
// function.
//
// libcurl wants to connect the sockets it is given itself, so a socket that
// a dial function has already connected cannot be handed to it. Instead the
// connection is pointed at a loopback listener of the relay
// (CURLOPT_CONNECT_TO), and for each socket libcurl opens, Open binds that
// socket to a fresh local port and files the dialed socket under that port.
// The relay's acceptor takes only connections coming from a filed port and
// starts a pump thread that copies bytes both ways between libcurl's end
// and the dialed socket until libcurl closes its end. HTTP and TLS run
// unchanged end to end; the URL's host stays the name for Host, SNI and
// certificate checks.
//
// Thread safety: Open may be called from any thread; the destructor closes
// the listener and waits for the acceptor and every pump.
#ifndef PLATFORM_HTTP_DIAL_RELAY_H_
#define PLATFORM_HTTP_DIAL_RELAY_H_

#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/status/status.h"

namespace platform::http {

class DialRelay {
 public:
  static Result<std::unique_ptr<DialRelay>> New();
  DialRelay(const DialRelay&) = delete;
  DialRelay& operator=(const DialRelay&) = delete;
  ~DialRelay();

  // The loopback port libcurl must connect to.
  int port() const { return port_; }

  // Takes ownership of `dialed` and returns the socket for libcurl, bound
  // but not connected, or -1 (and `dialed` closed).
  int Open(int dialed);

 private:
  DialRelay(int listener, int port);
  void acceptLoop();

  int listener_;
  int port_;
  std::mutex mutex_;
  std::map<int, int> waiting_;        // local port -> dialed socket; guarded
  std::vector<std::thread> pumps_;    // guarded by mutex_
  std::thread acceptor_;
};

}  // namespace platform::http

#endif  // PLATFORM_HTTP_DIAL_RELAY_H_
