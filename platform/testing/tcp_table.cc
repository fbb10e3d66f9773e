/*
 * Turns the text of the kernel's TCP tables into TcpSocket records, one for each line that parses.
 * A table that cannot be opened adds nothing, so an empty result does not prove that the process
 * exists.
 */
#include "platform/testing/tcp_table.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace platform::testing {

std::vector<TcpSocket> TcpSockets(pid_t pid) {
  const std::string root = pid == 0 ? "/proc" : "/proc/" + std::to_string(pid);
  std::vector<TcpSocket> sockets;
  for (const char* table : {"/net/tcp", "/net/tcp6"}) {
    // Lines of "sl local_address rem_address st tx_queue:rx_queue tr:tm->when
    // retrnsmt uid timeout inode ...", addresses and the state in hex
    // ("0100007F:1F90 ... 02").
    std::ifstream in(root + table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
      TcpSocket socket;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> socket.inode;
      const size_t colon = remote.rfind(':');
      // A line that ends before the inode leaves the stream failed and is dropped whole.
      if (!fields || colon == std::string::npos) continue;
      socket.remote_address = remote.substr(0, colon);
      // The port is hex too: "0100007F:1F90" gives the address "0100007F" and port 8080.
      socket.remote_port = static_cast<int>(std::strtol(remote.c_str() + colon + 1, nullptr, 16));
      socket.state = static_cast<int>(std::strtol(state.c_str(), nullptr, 16));
      sockets.push_back(std::move(socket));
    }
  }
  return sockets;
}

}  // namespace platform::testing
