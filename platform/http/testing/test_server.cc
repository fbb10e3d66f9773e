#include "platform/http/testing/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "platform/unicode/unicode.h"

namespace platform::http::testing {
namespace {

class SocketConnection : public TestConnection {
 public:
  SocketConnection(int socket, SSL* ssl, int number, std::function<void(int)> forget)
      : socket_(socket), ssl_(ssl), number_(number), forget_(std::move(forget)) {}
  ~SocketConnection() override {
    // Close still uses the TLS session, so it runs before the session is freed.
    Close();
    if (ssl_ != nullptr) SSL_free(ssl_);
  }

  bool ReadRequest(ReceivedRequest* request) override {
    *request = ReceivedRequest();
    size_t end;
    while ((end = buffer_.find("\r\n\r\n")) == std::string::npos) {
      if (!fill()) return false;
    }
    request->head = buffer_.substr(0, end + 2);
    std::string_view head = request->head;
    size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    size_t space1 = request_line.find(' ');
    size_t space2 = request_line.rfind(' ');
    request->method = std::string(request_line.substr(0, space1));
    request->target = std::string(request_line.substr(space1 + 1, space2 - space1 - 1));
    head.remove_prefix(line_end + 2);
    while (!head.empty()) {
      size_t next = head.find("\r\n");
      std::string_view line = head.substr(0, next);
      head.remove_prefix(next + 2);
      size_t colon = line.find(':');
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      request->headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    buffer_.erase(0, end + 4);
    size_t length = std::strtoul(request->Header("Content-Length").c_str(), nullptr, 10);
    while (buffer_.size() < length) {
      if (!fill()) return false;
    }
    request->body = buffer_.substr(0, length);
    buffer_.erase(0, length);
    return true;
  }

  bool WaitForBytes() override { return !buffer_.empty() || fill(); }

  // Repeats partial writes until everything is taken; on a failure or a closed connection the rest
  // is dropped and the handler is not told.
  void Write(std::string_view bytes) override {
    while (!bytes.empty() && socket_ >= 0) {
      ssize_t written = ssl_ != nullptr
                            ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                            : ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (written <= 0) return;
      bytes.remove_prefix(written);
    }
  }

  void Close() override {
    if (socket_ < 0) return;
    // The TLS close notice must go out first, as nothing can be sent once the write side is shut
    // down.
    if (ssl_ != nullptr) SSL_shutdown(ssl_);
    ::shutdown(socket_, SHUT_WR);
    socket_ = -1;  // the server closes the descriptor when it stops
  }

  void Reset() override {
    if (socket_ < 0) return;
    // Linger on with a zero timeout makes close drop unsent data and send a reset instead of an
    // orderly end.
    linger abort{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // The number leaves the list before the close: afterwards accept may hand it out again, and a
    // late removal would take out the new connection's entry.
    forget_(socket_);
    ::close(socket_);
    socket_ = -1;
  }

  int number() const override { return number_; }

  std::string server_name() const override {
    const char* name =
        ssl_ != nullptr ? SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name) : nullptr;
    return name != nullptr ? name : "";
  }

 private:
  bool fill() {
    if (socket_ < 0) return false;
    char chunk[16384];
    ssize_t got = ssl_ != nullptr ? SSL_read(ssl_, chunk, sizeof chunk)
                                  : ::recv(socket_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    buffer_.append(chunk, got);
    return true;
  }

  int socket_;
  SSL* ssl_;
  int number_;
  std::function<void(int)> forget_;  // the server no longer owns the descriptor
  std::string buffer_;
};

}  // namespace

std::string ReceivedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (platform::unicode::EqualFoldAscii(key, name)) return value;
  }
  return "";
}

bool ReceivedRequest::HasHeader(std::string_view name) const {
  for (const auto& header : headers) {
    if (platform::unicode::EqualFoldAscii(header.first, name)) return true;
  }
  return false;
}

std::string Answer(int status, std::string_view content_type, std::string_view body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  if (!content_type.empty()) text += "Content-Type: " + std::string(content_type) + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  text += body;
  return text;
}

struct TestServer::Impl {
  SSL_CTX* context = nullptr;
  ~Impl() {
    if (context != nullptr) SSL_CTX_free(context);
  }
};

TestServer::TestServer(Handler handler, const TestCertificates* tls)
    : handler_(std::move(handler)), impl_(std::make_unique<Impl>()) {
  // OpenSSL writes to the socket with write(): a client that went away
  // must not end the test program.
  signal(SIGPIPE, SIG_IGN);
  if (tls != nullptr) {
    impl_->context = SSL_CTX_new(TLS_server_method());
    BIO* bio = BIO_new_mem_buf(tls->certificate_pem.data(), static_cast<int>(tls->certificate_pem.size()));
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    bio = BIO_new_mem_buf(tls->key_pem.data(), static_cast<int>(tls->key_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    SSL_CTX_use_certificate(impl_->context, certificate);
    SSL_CTX_use_PrivateKey(impl_->context, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  listener_ = ListenOnLoopback(16, &port_);
  if (::pipe(wakeup_) != 0) std::abort();
  acceptor_ = std::thread([this] { acceptLoop(); });
}

// The order matters: the acceptor ends first, so that no socket or thread is added any more, then
// the shutdown unblocks handlers waiting on their sockets. Joining happens outside the lock,
// because a handler that resets its connection needs it in forget. Descriptors are closed last,
// when no handler can use them.
TestServer::~TestServer() {
  char byte = 0;
  if (::write(wakeup_[1], &byte, 1) != 1) std::abort();
  acceptor_.join();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int socket : sockets_) ::shutdown(socket, SHUT_RDWR);
  }
  for (std::thread& thread : handlers_) thread.join();
  for (int socket : sockets_) ::close(socket);
  ::close(listener_);
  ::close(wakeup_[0]);
  ::close(wakeup_[1]);
}

std::string TestServer::url() const {
  return std::string(impl_->context != nullptr ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(port_) + "/wsman";
}

void TestServer::forget(int socket) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(sockets_, socket);
}

void TestServer::acceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wakeup_[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) continue;
    // Tested before accept, so that a stop wins over connections still in the queue.
    if (fds[1].revents != 0) return;
    int socket = ::accept(listener_, nullptr, nullptr);
    if (socket < 0) continue;
    int number = ++accepted_;
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.push_back(socket);
    handlers_.emplace_back([this, socket, number] {
      SSL* ssl = nullptr;
      if (impl_->context != nullptr) {
        ssl = SSL_new(impl_->context);
        SSL_set_fd(ssl, socket);
        // A failed handshake ends here without running the handler, yet the connection has already
        // been counted in accepted_.
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          ERR_clear_error();
          ::shutdown(socket, SHUT_RDWR);
          return;
        }
      }
      SocketConnection connection(socket, ssl, number, [this](int fd) { forget(fd); });
      handler_(connection);
      ERR_clear_error();
    });
  }
}

}  // namespace platform::http::testing
