// The kernel's tables of TCP sockets (/proc/net/tcp and /proc/net/tcp6), for
// tests that wait for what a connection has seen (a connect under way, the
// peer's close) instead of sleeping.
//
// Thread safety: each call reads the tables afresh.
#ifndef PLATFORM_TESTING_TCP_TABLE_H_
#define PLATFORM_TESTING_TCP_TABLE_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::testing {

// TCP states as the kernel numbers them.
inline constexpr int kSynSent = 2;    // a connect under way, not answered yet
inline constexpr int kCloseWait = 8;  // the peer closed, this end not yet

// One line of a table. Addresses are as the table writes them: hex, in the
// kernel's byte order ("0100007F" is 127.0.0.1).
struct TcpSocket {
  std::string remote_address;
  int remote_port = 0;
  int state = 0;
  unsigned long inode = 0;
};

// The TCP sockets, IPv4 then IPv6, of the network namespace of process
// `pid`, or of this process's with 0.
std::vector<TcpSocket> TcpSockets(pid_t pid = 0);

}  // namespace platform::testing

#endif  // PLATFORM_TESTING_TCP_TABLE_H_
