// Loopback servers for tests of the transport.
//
// TestServer: each accepted connection runs a scripted handler on a thread
// of its own, which reads requests and writes raw bytes back (a well-formed
// answer, half of one, nothing at all, or an answer after a delay). With
// certificates it speaks TLS. Test certificates (an authority and a server
// certificate it signs) are made at run time.
//
// FullListener: a listener that never accepts, so that a connect to it
// never completes. Both listen through ListenOnLoopback. What the client's
// side of a connection has seen (a connect under way, the server's close)
// is read from the kernel's table of sockets (SocketsTo), so that tests wait
// for it instead of sleeping.
//
// Thread safety: handlers run concurrently, one thread per connection; the
// counters may be read from any thread. The destructor closes every
// connection and waits for the handlers.
#ifndef PLATFORM_HTTP_TESTING_TEST_SERVER_H_
#define PLATFORM_HTTP_TESTING_TEST_SERVER_H_

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/testing/tcp_table.h"

namespace platform::http::testing {

struct TestCertificates {
  std::string authority_pem;    // self-signed authority
  std::string certificate_pem;  // server certificate signed by the authority
  std::string key_pem;          // the server certificate's private key
};

// A server certificate for `dns_name` (and the address 127.0.0.1 with
// `loopback_address`), signed by a new authority. With `self_signed` the
// certificate signs itself instead and authority_pem is the certificate.
TestCertificates MakeTestCertificates(const std::string& dns_name, bool self_signed = false,
                                      bool loopback_address = true);

struct ReceivedRequest {
  std::string method;
  std::string target;  // as in the request line (absolute form through a proxy)
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string head;  // the raw request line and headers

  // The first value of `name` (any case), or "" when absent.
  std::string Header(std::string_view name) const;
  bool HasHeader(std::string_view name) const;
};

class TestConnection {
 public:
  virtual ~TestConnection() = default;
  // Reads one request (Content-Length bodies); false at end of stream.
  virtual bool ReadRequest(ReceivedRequest* request) = 0;
  // Waits until the peer has sent something not read yet; false at end of
  // stream.
  virtual bool WaitForBytes() = 0;
  virtual void Write(std::string_view bytes) = 0;
  // Closes the connection (cleanly: the peer reads end of stream).
  virtual void Close() = 0;
  // Drops the connection with a TCP reset.
  virtual void Reset() = 0;
  // Number of this connection, from 1 in accept order.
  virtual int number() const = 0;
  // The name the client presented in TLS (SNI); "" without.
  virtual std::string server_name() const = 0;
};

// "HTTP/1.1 <status> X", the Content-Type when not empty, Content-Length.
std::string Answer(int status, std::string_view content_type, std::string_view body);

// A TCP socket listening on 127.0.0.1, on a free port (`*port`), with
// `backlog`. Aborts the program when none can be made.
int ListenOnLoopback(int backlog, int* port);

// TCP states as the kernel numbers them.
using platform::testing::kCloseWait;
using platform::testing::kSynSent;

// How many of this machine's sockets connected (or connecting) to
// 127.0.0.1:`port` are in `state`.
int SocketsTo(int port, int state);
// Waits until `count` of them are.
void AwaitSocketsTo(int port, int state, int count);

// A loopback listener that never accepts, with its backlog already full, so
// that a further connect to it waits for an answer that never comes.
class FullListener {
 public:
  FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;
  ~FullListener();

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT/wsman"
  // Waits until `count` connects to it, beyond those filling it, are under
  // way.
  void AwaitConnectAttempts(int count) const;

 private:
  // Connects to it under way, the fillers' left out.
  int connectAttempts() const;

  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
  std::vector<unsigned long> filler_inodes_;
};

class TestServer {
 public:
  using Handler = std::function<void(TestConnection& connection)>;

  explicit TestServer(Handler handler, const TestCertificates* tls = nullptr);
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  ~TestServer();

  int port() const { return port_; }
  // "http://127.0.0.1:PORT/wsman", or https with TLS.
  std::string url() const;
  int accepted() const { return accepted_.load(); }

 private:
  struct Impl;
  void acceptLoop();
  void forget(int socket);

  Handler handler_;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
  int listener_ = -1;
  int wakeup_[2] = {-1, -1};
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<int> sockets_;           // guarded by mutex_
  std::vector<std::thread> handlers_;  // guarded by mutex_
};

}  // namespace platform::http::testing

#endif  // PLATFORM_HTTP_TESTING_TEST_SERVER_H_
