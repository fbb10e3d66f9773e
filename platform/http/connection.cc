// One easy handle per Connection, with a connection cache of one: libcurl
// keeps the network connection open after an exchange and uses it again for
// the next one on the same handle, reconnecting by itself when the server
// has closed it in between.
//
// The options that never change are set when the handle is made; an
// exchange sets the URL, method, headers, body and proxy, then runs
// curl_easy_perform. What the exchange learns on the way is kept in an
// ExchangeState made for it, which the callbacks reach through the
// connection's state while the exchange runs. Three callbacks follow it:
//   - the header callback collects the head of the final response (1xx heads
//     and a proxy's CONNECT answer are dropped) and notes when it is whole;
//   - the write callback appends the body, reserved from Content-Length,
//     up to the request's size limit; a body the caller does not want is
//     counted and dropped instead, and past a small bound the exchange is
//     aborted, which closes the connection;
//   - the progress callback notes when the request has been written and
//     aborts the exchange when the head, or later the body, is overdue.
//     libcurl calls it at least once a second, also while nothing arrives.
// Every callback catches allocation failures, which must not unwind
// through libcurl: the exchange is aborted and fails with "out of memory".
// After the exchange the libcurl result is turned into this layer's errors
// (see http.h): a kind for callers to decide on, and a text for people.
// Whether the connection ended under the exchange is read from libcurl's
// result code and the system error it saw, and, for a TLS handshake, from
// OpenSSL's verdict when the handshake stopped (onHandshakeStep). A failed
// connect or handshake carries what it knew as its payload (http.h): the
// certificate the server showed is kept by onVerify for that, and read
// only when the exchange fails.
//
// Abandoning: every socket libcurl opens for the handle is made by
// onOpenSocket and closed by onCloseSocket, which keep the list of open
// sockets under a lock of their own, so that Abandon, on another thread, can
// shut them down without ever touching a descriptor that has been closed and
// reused meanwhile. A shut-down socket wakes libcurl at once; the progress
// callback also refuses to go on, for the phases that have no socket yet.
// AbandonUnsent decides under the same lock as onRead, which hands libcurl
// the body: either the body starts to go out, or the exchange is abandoned
// and onRead gives libcurl nothing. A request without a body never starts
// one, so it can be abandoned at any time: its head alone, if it went out,
// asks the server for nothing it could act on. Nor does a request marked
// never_acted_on, whatever its body.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/http/dial_relay.h"
#include "platform/http/http.h"
#include "platform/http/proxy.h"
#include "platform/unicode/unicode.h"

namespace platform::http {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kMaxReserve = size_t{64} << 20;
// The most bytes of an unwanted body read and dropped to keep the
// connection; beyond that the connection is closed instead.
constexpr size_t kMaxDrain = 64 * 1024;
// The longest header line libcurl takes, its line end included (it keeps a
// line with room for a terminating NUL).
constexpr size_t kLongestHeaderLine = CURL_MAX_HTTP_HEADER - 1;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' ||
                           text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  return text;
}

// "POST" -> "Post", as the operation is named in error texts.
std::string operationName(std::string_view method) {
  std::string name(method);
  for (size_t i = 0; i < name.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    name[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return name;
}

// The ex_data slot of an SSL_CTX that holds the Connection::State it serves.
int stateIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// Whether a system error means that the peer ended the connection.
bool peerEnded(long error) {
  return error == ECONNRESET || error == EPIPE || error == ECONNABORTED;
}

std::string nameText(const X509_NAME* name);  // RFC 2253, below

// DER of the server certificate of the TLS connection `easy` runs on; empty
// without TLS.
std::string peerCertificate(CURL* easy) {
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || info == nullptr ||
      info->backend != CURLSSLBACKEND_OPENSSL || info->internals == nullptr) {
    return "";
  }
  X509* certificate = SSL_get1_peer_certificate(static_cast<SSL*>(info->internals));
  if (certificate == nullptr) return "";
  std::string der;
  const int length = i2d_X509(certificate, nullptr);
  if (length > 0) {
    der.resize(static_cast<size_t>(length));
    auto* out = reinterpret_cast<unsigned char*>(der.data());
    if (i2d_X509(certificate, &out) != length) der.clear();
  }
  X509_free(certificate);
  return der;
}

// What one exchange knows of itself, made fresh for each: the request's
// limits, what has arrived and gone out so far, and why it was cut short.
struct ExchangeState {
  ExchangeState(const Request& request, Response& response)
      : request(request), response(response) {}

  const Request& request;
  Response& response;
  std::string dial_address;  // "host:port" for the dial function
  // The body goes out through onRead. When a reused connection ends before
  // any answer, libcurl sends the request again on a new one, rewinding the
  // body through onSeek; that is refused once bytes went out, because the
  // service may have acted on them (a Send's input would arrive twice).
  size_t body_sent = 0;
  bool resend_refused = false;
  bool written = false;  // the whole request is out
  Clock::time_point written_at;
  size_t head_bytes = 0;  // bytes of the final head received so far
  bool head_complete = false;
  Clock::time_point head_at;  // when the final head was whole
  bool drop_body = false;     // the caller does not want this body
  size_t dropped = 0;
  // Why the exchange was cut short, if it was.
  bool timed_out = false;
  bool body_timed_out = false;
  bool body_too_large = false;
  bool out_of_memory = false;
  bool handshake_ended = false;  // a TLS handshake stopped at the end of the stream
  // A network connection was about to be opened for a request that must
  // stay on the kept one; it was not.
  bool refused_connect = false;
  Status dial_error;
  // Where the exchange connects, for the facts of a failed connect.
  std::string host;
  std::string port;
  // What the verification of the server's certificate saw: the certificate
  // (owned, null until seen) and its first error.
  X509* peer = nullptr;
  long verify_error = X509_V_OK;
  bool socket_opened = false;  // a new network connection, not yet traced

  ExchangeState(const ExchangeState&) = delete;
  ExchangeState& operator=(const ExchangeState&) = delete;
  ~ExchangeState() { X509_free(peer); }
};

}  // namespace

struct Connection::State {
  const ConnectionPool* pool = nullptr;
  CURL* easy = nullptr;  // null when the connection could not be set up:
  std::string setup_error;  // what failed then
  char error_buffer[CURL_ERROR_SIZE] = {};

  // What the exchange in progress knows; null between exchanges.
  ExchangeState* exchange = nullptr;
  bool fresh_connection = false;  // the kept connection is unusable
  bool unsent = false;            // the last exchange went nowhere (unsent())
  std::string destination;  // of the cached connection: scheme, host, port, proxy
  std::unique_ptr<DialRelay> relay;  // with a dial function only
  curl_slist* connect_to = nullptr;   // every host and port to the relay
  std::unique_ptr<Connection::Context> context;  // of the network connection

  std::atomic<bool> abandoned{false};
  std::mutex sockets_mutex;
  std::vector<curl_socket_t> sockets;  // open for the handle; guarded
  bool body_started = false;  // the exchange's body began to go out; guarded

  // Files a socket libcurl is about to use; shuts it at once when the
  // connection has been abandoned.
  void track(curl_socket_t socket) {
    std::lock_guard<std::mutex> lock(sockets_mutex);
    sockets.push_back(socket);
    if (abandoned.load()) shutdown(socket, SHUT_RDWR);
  }

  ~State() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    relay.reset();  // after libcurl closed its ends of the relayed sockets
    curl_slist_free_all(connect_to);
  }

  // Points the handle at the connection for `destination`, sets the
  // request's options and runs it; `exchange` lives through the call.
  CURLcode perform(const Request& request, const ProxySetting& proxy,
                   const std::string& destination, ExchangeState& exchange);
  void useHandleFor(const std::string& destination);
  // The exchange's result from libcurl's; failure() when libcurl failed.
  Result<Response> outcome(CURLcode code, ExchangeState& exchange, const std::string& prefix);
  Result<Response> failure(CURLcode code, ExchangeState& exchange, const std::string& prefix);
  std::shared_ptr<const ConnectFailure> connectFacts(CURLcode code, const ExchangeState& exchange,
                                                     long system_error) const;
  std::shared_ptr<const TlsFailure> tlsFacts(CURLcode code, const ExchangeState& exchange,
                                             const std::string& message) const;

  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onBody(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
  static size_t onRead(char* buffer, size_t size, size_t count, void* user);
  static int onSeek(void* user, curl_off_t offset, int origin);
  static CURLcode onSslContext(CURL*, void* context, void* user);
  static void onHandshakeStep(const SSL* ssl, int where, int result);
  static int onVerify(int verified, X509_STORE_CTX* store);
  static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address);
  static int onRequestReady(void* user, char* peer_address, char* local_address, int peer_port,
                            int local_port);
  static int onCloseSocket(void* user, curl_socket_t socket);
};

size_t Connection::State::onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  ExchangeState& exchange = *state->exchange;
  std::string_view body = exchange.request.body;
  size_t length = std::min(size * count, body.size() - exchange.body_sent);
  if (length > 0) {
    // Decided together with AbandonUnsent: either the body goes out or the
    // exchange is abandoned before any of it does.
    std::lock_guard<std::mutex> lock(state->sockets_mutex);
    if (state->abandoned.load()) return CURL_READFUNC_ABORT;
    state->body_started = true;
  }
  std::memcpy(buffer, body.data() + exchange.body_sent, length);
  exchange.body_sent += length;
  return length;
}

int Connection::State::onSeek(void* user, curl_off_t offset, int origin) {
  ExchangeState& exchange = *static_cast<State*>(user)->exchange;
  if (origin == SEEK_SET && offset == 0 && exchange.body_sent == 0) return CURL_SEEKFUNC_OK;
  exchange.resend_refused = true;
  return CURL_SEEKFUNC_CANTSEEK;
}

size_t Connection::State::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  ExchangeState& exchange = *state->exchange;
  size_t length = size * count;
  std::string_view line(data, length);
  Response& response = exchange.response;
  if (line.starts_with("HTTP/")) {
    if (exchange.request.want_peer_certificate && response.peer_certificate.empty()) {
      response.peer_certificate = peerCertificate(state->easy);
    }
    // A new head: an earlier 1xx one, or a retry's, is forgotten.
    response.headers.clear();
    response.status = 0;
    exchange.head_complete = false;
    exchange.head_bytes = 0;
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      response.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    }
  } else if (trim(line).empty()) {
    if (response.status >= 200) {
      exchange.head_complete = true;
      exchange.head_at = Clock::now();
      if (exchange.request.want_body) {
        try {
          exchange.drop_body = !exchange.request.want_body(response);
        } catch (const std::bad_alloc&) {
          exchange.out_of_memory = true;
          return 0;
        }
      }
    }
  } else if ((line.front() == ' ' || line.front() == '\t') && !response.headers.empty()) {
    response.headers.back().value += ' ';
    response.headers.back().value += trim(line);
  } else {
    size_t colon = line.find(':');
    if (colon != std::string_view::npos) {
      try {
        Header header{std::string(trim(line.substr(0, colon))),
                      std::string(trim(line.substr(colon + 1)))};
        if (platform::unicode::EqualFoldAscii(header.name, "Content-Length")) {
          unsigned long long declared = std::strtoull(header.value.c_str(), nullptr, 10);
          size_t limit = exchange.request.max_body_size != 0 ? exchange.request.max_body_size : kMaxReserve;
          if (declared <= limit) {
            response.body.reserve(std::min<unsigned long long>(declared, kMaxReserve));
          }
        }
        response.headers.push_back(std::move(header));
      } catch (const std::bad_alloc&) {
        exchange.out_of_memory = true;
        return 0;
      }
    }
  }
  exchange.head_bytes += length;
  return length;
}

size_t Connection::State::onBody(char* data, size_t size, size_t count, void* user) {
  ExchangeState& exchange = *static_cast<State*>(user)->exchange;
  size_t length = size * count;
  if (exchange.drop_body) {
    exchange.dropped += length;
    return exchange.dropped > kMaxDrain ? 0 : length;
  }
  std::string& body = exchange.response.body;
  size_t limit = exchange.request.max_body_size;
  if (limit != 0 && length > limit - body.size()) {
    exchange.body_too_large = true;
    return 0;
  }
  try {
    body.append(data, length);
  } catch (const std::bad_alloc&) {
    exchange.out_of_memory = true;
    return 0;
  }
  return length;
}

int Connection::State::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                                  curl_off_t uploaded) {
  auto* state = static_cast<State*>(user);
  if (state->abandoned.load()) return 1;
  ExchangeState& exchange = *state->exchange;
  const Request& request = exchange.request;
  if (exchange.head_complete) {
    if (request.body_timeout.count() <= 0) return 0;
    if (Clock::now() - exchange.head_at < request.body_timeout) return 0;
    exchange.body_timed_out = true;
    return 1;
  }
  if (request.header_timeout.count() <= 0) return 0;
  Clock::time_point now = Clock::now();
  if (!exchange.written) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(state->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0 || uploaded < static_cast<curl_off_t>(request.body.size())) return 0;
    exchange.written = true;
    exchange.written_at = now;
    return 0;
  }
  if (now - exchange.written_at < request.header_timeout) return 0;
  exchange.timed_out = true;
  return 1;
}

CURLcode Connection::State::onSslContext(CURL*, void* context, void* user) {
  auto* state = static_cast<State*>(user);
  const TransportOptions& options = state->pool->options();
  auto* ssl = static_cast<SSL_CTX*>(context);
  if (!options.insecure && !options.server_name.empty()) {
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (X509_VERIFY_PARAM_set1_host(param, options.server_name.data(),
                                    options.server_name.size()) != 1) {
      return CURLE_SSL_CERTPROBLEM;
    }
  }
  SSL_CTX_set_ex_data(ssl, stateIndex(), state);
  SSL_CTX_set_info_callback(ssl, &State::onHandshakeStep);
  // The verification stays libcurl's; onVerify only looks on.
  SSL_CTX_set_verify(ssl, SSL_CTX_get_verify_mode(ssl), &State::onVerify);
  return CURLE_OK;
}

// Keeps the server's certificate and the first verification error, for the
// facts of a failed handshake; the verdict is OpenSSL's, unchanged. Only a
// reference is taken here: the facts are read from it on failure alone.
int Connection::State::onVerify(int verified, X509_STORE_CTX* store) {
  auto* ssl = static_cast<SSL*>(
      X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
  if (ssl == nullptr) return verified;
  auto* state = static_cast<State*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), stateIndex()));
  if (state == nullptr || state->exchange == nullptr) return verified;
  ExchangeState& exchange = *state->exchange;
  if (exchange.peer == nullptr) {
    X509* leaf = X509_STORE_CTX_get0_cert(store);
    if (leaf != nullptr && X509_up_ref(leaf) == 1) exchange.peer = leaf;
  }
  if (verified == 0 && exchange.verify_error == X509_V_OK) {
    exchange.verify_error = X509_STORE_CTX_get_error(store);
  }
  return verified;
}

// Presents the server name of the options at the start of the handshake,
// after libcurl has set its own (the URL's host, or none for an address),
// and notes a handshake that stopped because the stream ended: a system
// call failure (an end of stream, or the error libcurl records), or
// OpenSSL's own verdict of an early end.
void Connection::State::onHandshakeStep(const SSL* ssl, int where, int result) {
  auto* state = static_cast<State*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), stateIndex()));
  if (state == nullptr) return;
  const std::string& name = state->pool->options().server_name;
  if ((where & SSL_CB_HANDSHAKE_START) != 0 && !name.empty()) {
    SSL_set_tlsext_host_name(const_cast<SSL*>(ssl), name.c_str());
  }
  if ((where & SSL_CB_EXIT) == 0 || result > 0) return;
  if (state->exchange == nullptr) return;
  int error = SSL_get_error(ssl, result);
  state->exchange->handshake_ended =
      error == SSL_ERROR_SYSCALL ||
      (error == SSL_ERROR_SSL &&
       ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
}

curl_socket_t Connection::State::onOpenSocket(void* user, curlsocktype,
                                              curl_sockaddr* address) {
  auto* state = static_cast<State*>(user);
  if (state->exchange != nullptr && state->exchange->request.same_connection) {
    state->exchange->refused_connect = true;
    return CURL_SOCKET_BAD;
  }
  if (!state->pool->options().dial) {
    curl_socket_t plain =
        socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (plain != CURL_SOCKET_BAD) state->track(plain);
    if (state->exchange != nullptr) state->exchange->socket_opened = true;
    return plain;
  }
  ExchangeState& exchange = *state->exchange;
  Result<int> socket = state->pool->options().dial("tcp", exchange.dial_address);
  if (!socket.ok()) {
    exchange.dial_error = socket.status();
    return CURL_SOCKET_BAD;
  }
  int relayed = state->relay->Open(*socket);
  if (relayed < 0) {
    exchange.dial_error = Status::Error("cannot relay the dialed connection");
    return CURL_SOCKET_BAD;
  }
  state->track(relayed);
  exchange.socket_opened = true;
  return relayed;
}

// With a trace only: called once the connection is up (and its TLS
// handshake done), before each request goes out; a connection opened for
// this exchange is traced.
int Connection::State::onRequestReady(void* user, char* peer_address, char*, int peer_port,
                                      int) {
  auto* state = static_cast<State*>(user);
  Trace* trace = state->pool->options().trace;
  if (trace == nullptr || state->exchange == nullptr || !state->exchange->socket_opened) {
    return CURL_PREREQFUNC_OK;
  }
  state->exchange->socket_opened = false;
  std::string line = "connection opened to " + std::string(peer_address) + " port " +
                     std::to_string(peer_port);
  curl_tlssessioninfo* info = nullptr;
  if (curl_easy_getinfo(state->easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
      info != nullptr && info->backend == CURLSSLBACKEND_OPENSSL && info->internals != nullptr) {
    const SSL* ssl = static_cast<const SSL*>(info->internals);
    line += std::string(", ") + SSL_get_version(ssl) + " " + SSL_get_cipher_name(ssl);
    if (X509* certificate = SSL_get0_peer_certificate(ssl); certificate != nullptr) {
      line += ", certificate of " + nameText(X509_get_subject_name(certificate)) +
              " issued by " + nameText(X509_get_issuer_name(certificate));
    }
  }
  trace->Write(line);
  return CURL_PREREQFUNC_OK;
}

int Connection::State::onCloseSocket(void* user, curl_socket_t socket) {
  auto* state = static_cast<State*>(user);
  std::lock_guard<std::mutex> lock(state->sockets_mutex);
  auto filed = std::find(state->sockets.begin(), state->sockets.end(), socket);
  if (filed != state->sockets.end()) state->sockets.erase(filed);
  return close(socket);
}

Connection::Connection(const ConnectionPool* pool) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.pool = pool;
  state.easy = curl_easy_init();
  CURL* easy = state.easy;
  if (easy == nullptr) {
    state.setup_error = "cannot create a libcurl handle";
    return;
  }
  const TransportOptions& options = pool->options();
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, state.error_buffer);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPALIVE, 1L);
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPIDLE, static_cast<long>(options.keep_alive.count()));
  curl_easy_setopt(easy, CURLOPT_TCP_KEEPINTVL, static_cast<long>(options.keep_alive.count()));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &state);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &State::onRead);
  curl_easy_setopt(easy, CURLOPT_READDATA, &state);
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &State::onSeek);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, &state);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &State::onOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &state);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &State::onCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, &state);
  if (options.trace != nullptr) {
    curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &State::onRequestReady);
    curl_easy_setopt(easy, CURLOPT_PREREQDATA, &state);
  }

  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, options.insecure ? 0L : 1L);
  // With a server name of our own the name check moves into the handshake
  // (onSslContext); libcurl would otherwise check the URL's host.
  bool own_name = !options.server_name.empty();
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, options.insecure || own_name ? 0L : 2L);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &State::onSslContext);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, &state);
  if (!options.ca_certificates.empty()) {
    curl_blob blob{const_cast<char*>(options.ca_certificates.data()),
                   options.ca_certificates.size(), CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
  if (!options.client_certificate.empty()) {
    curl_blob certificate{const_cast<char*>(options.client_certificate.data()),
                          options.client_certificate.size(), CURL_BLOB_NOCOPY};
    curl_blob key{const_cast<char*>(options.client_key.data()), options.client_key.size(),
                  CURL_BLOB_NOCOPY};
    curl_easy_setopt(easy, CURLOPT_SSLCERT_BLOB, &certificate);
    curl_easy_setopt(easy, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(easy, CURLOPT_SSLKEY_BLOB, &key);
    curl_easy_setopt(easy, CURLOPT_SSLKEYTYPE, "PEM");
  }
  if (options.dial) {
    // libcurl connects what it opens through the relay's socket; the relay
    // carries the bytes over the dialed connection.
    Result<std::unique_ptr<DialRelay>> relay = DialRelay::New();
    if (!relay.ok()) {
      curl_easy_cleanup(easy);
      state.easy = nullptr;
      state.setup_error = relay.message();
      return;
    }
    state.relay = std::move(*relay);
    std::string connect_to = "::127.0.0.1:" + std::to_string(state.relay->port());
    state.connect_to = curl_slist_append(nullptr, connect_to.c_str());
    curl_easy_setopt(easy, CURLOPT_CONNECT_TO, state.connect_to);
  }
}

Connection::~Connection() = default;

void Connection::Abandon() {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.sockets_mutex);
  state.abandoned.store(true);
  for (curl_socket_t socket : state.sockets) shutdown(socket, SHUT_RDWR);
}

bool Connection::AbandonUnsent() {
  State& state = *state_;
  std::lock_guard<std::mutex> lock(state.sockets_mutex);
  // body_started is only ever set while an exchange is in progress.
  if (state.body_started && !state.exchange->request.never_acted_on) return false;
  state.abandoned.store(true);
  for (curl_socket_t socket : state.sockets) shutdown(socket, SHUT_RDWR);
  return true;
}

bool Connection::abandoned() const { return state_->abandoned.load(); }

Connection::Context* Connection::context() const { return state_->context.get(); }

Trace* Connection::trace() const { return state_->pool->options().trace; }

void Connection::SetContext(std::unique_ptr<Context> context) {
  state_->context = std::move(context);
}

void Connection::Reconnect() {
  state_->context.reset();
  state_->fresh_connection = true;
}

// A socket whose peer has closed or reset it reads as the end of the stream
// or fails at once; one that is fine has nothing to read, or bytes (of TLS,
// say) that only libcurl can judge.
bool Connection::CheckKeptConnection() {
  State& state = *state_;
  bool open = !state.fresh_connection;
  {
    std::lock_guard<std::mutex> lock(state.sockets_mutex);
    if (state.sockets.empty()) open = false;
    for (curl_socket_t socket : state.sockets) {
      if (!open) break;
      char byte;
      ssize_t peeked = recv(socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
      open = peeked > 0 || (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK ||
                                           errno == EINTR));
    }
  }
  if (!open) {
    state.context.reset();
    state.fresh_connection = true;
  }
  return open;
}

bool Connection::unsent() const { return state_->unsent; }

namespace {

// The URL's scheme and "host:port" (the port defaulted from the scheme).
struct UrlParts {
  std::string scheme;
  std::string host;
  std::string port;
  std::string host_port;
};

// Fails with libcurl's complaint when `url` does not parse.
Status splitUrl(const std::string& url, UrlParts* parts) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return Status::OutOfMemory();
  CURLUcode code = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0);
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0);
  if (code == CURLUE_OK) code = curl_url_get(handle, CURLUPART_HOST, &host, 0);
  if (code == CURLUE_OK) code = curl_url_get(handle, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
  if (code == CURLUE_OK) {
    parts->scheme = scheme;
    parts->host = host;
    parts->port = port;
    parts->host_port = std::string(host) + ":" + port;
  }
  curl_free(scheme);
  curl_free(host);
  curl_free(port);
  curl_url_cleanup(handle);
  if (code == CURLUE_OK) return OkStatus();
  if (code == CURLUE_OUT_OF_MEMORY) return Status::OutOfMemory();
  return Status::Error(curl_url_strerror(code));
}

// Whether a failure means the connection ended: on the way in, or on the
// way out because the peer had gone. `system_error` is the error number
// libcurl saw; `handshake_ended` tells that a TLS handshake stopped at the
// end of the stream.
bool connectionEnded(CURLcode code, long system_error, bool handshake_ended) {
  switch (code) {
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
      return true;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
      return peerEnded(system_error);
    case CURLE_SSL_CONNECT_ERROR:
      return peerEnded(system_error) || handshake_ended;
    default:
      return false;
  }
}

bool isTlsFailure(CURLcode code) {
  switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

// The kind of a libcurl failure that is not an end of the connection.
ErrorKind failureKind(CURLcode code) {
  if (code == CURLE_OPERATION_TIMEDOUT) return ErrorKind::kTimedOut;
  if (code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST) {
    return ErrorKind::kConnectFailed;
  }
  return isTlsFailure(code) ? ErrorKind::kTlsFailed : ErrorKind::kOther;
}

// "2020-12-31 00:00:00 UTC"; empty when the time does not convert.
std::string timeText(const ASN1_TIME* time) {
  std::tm parts{};
  if (time == nullptr || ASN1_TIME_to_tm(time, &parts) != 1) return "";
  char text[32];
  if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts) == 0) return "";
  return text;
}

std::string nameText(const X509_NAME* name) {
  BIO* bio = BIO_new(BIO_s_mem());
  if (bio == nullptr) return "";
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio, &data);
  std::string text(data != nullptr && length > 0 ? data : "", length > 0 ? length : 0);
  BIO_free(bio);
  return text;
}

// The DNS names and addresses of the certificate's subject alternative
// names, else its common name.
std::vector<std::string> certificateNames(X509* certificate) {
  std::vector<std::string> names;
  auto* alternatives = static_cast<GENERAL_NAMES*>(
      X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alternatives != nullptr && i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type == GEN_DNS) {
      const ASN1_STRING* text = name->d.dNSName;
      names.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(text)),
                         ASN1_STRING_length(text));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* address = name->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      const int length = ASN1_STRING_length(address);
      if ((length == 4 || length == 16) &&
          inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(address), text,
                    sizeof text) != nullptr) {
        names.emplace_back(text);
      }
    }
  }
  GENERAL_NAMES_free(alternatives);
  if (names.empty()) {
    char common[256] = {};
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(certificate), NID_commonName, common,
                                  sizeof common) > 0) {
      names.emplace_back(common);
    }
  }
  return names;
}

TlsFailure::What verificationFailure(long error) {
  switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return TlsFailure::What::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return TlsFailure::What::kNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return TlsFailure::What::kNameMismatch;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_UNTRUSTED:
      return TlsFailure::What::kUntrusted;
    default:
      return TlsFailure::What::kOther;
  }
}

}  // namespace

Result<Response> Connection::Exchange(const Request& request) {
  Result<Response> response = exchange(request);
  if (!response.ok()) return response.status().WithMessage(MaskPasswords(response.message()));
  if (!response->body_error.ok()) {
    response->body_error =
        response->body_error.WithMessage(MaskPasswords(response->body_error.message()));
  }
  return response;
}

std::string MaskPasswords(std::string text) {
  // A URL ends at white space or a quote; its user information at the last
  // "@" before that, and the password starts after its first ":".
  for (size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    size_t start = scheme + 3;
    size_t end = text.find_first_of(" \t\r\n'\"<>", start);
    if (end == std::string::npos) end = text.size();
    size_t at = text.rfind('@', end - 1);
    if (at == std::string::npos || at < start) continue;
    size_t colon = text.find(':', start);
    if (colon >= at || text.substr(start, colon - start).find('/') != std::string::npos) continue;
    text.replace(colon + 1, at - colon - 1, "***");
  }
  return text;
}

namespace {

// The request's own header lines, with libcurl's defaults (Expect,
// Accept, a Content-Type for POST) removed; null when memory ran out.
curl_slist* headerLines(const Request& request) {
  curl_slist* lines = nullptr;
  bool has_content_type = false;
  auto add = [&lines](const std::string& line) {
    curl_slist* more = curl_slist_append(lines, line.c_str());
    if (more == nullptr) curl_slist_free_all(lines);
    lines = more;
    return lines != nullptr;
  };
  for (const Header& header : request.headers) {
    if (platform::unicode::EqualFoldAscii(header.name, "Content-Type")) has_content_type = true;
    if (!add(header.name + (header.value.empty() ? ";" : ": " + header.value))) return nullptr;
  }
  if (!add("Expect:") || !add("Accept:")) return nullptr;
  if (!has_content_type && !add("Content-Type:")) return nullptr;
  return lines;
}

long milliseconds(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) return 0;
  return std::max<long>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(duration).count());
}

constexpr char kClosedBeforeSending[] = "the connection was closed before the request went out";

Status abandonedError(const std::string& prefix) {
  return Status::Error(ErrorKind::kAbandoned, prefix + "exchange abandoned");
}

}  // namespace

Result<Response> Connection::exchange(const Request& request) {
  State& state = *state_;
  std::string prefix = operationName(request.method) + " \"" + request.url + "\": ";
  if (state.easy == nullptr) return Status::Error(prefix + state.setup_error);
  if (state.abandoned.load()) return abandonedError(prefix);

  UrlParts url;
  if (Status parsed = splitUrl(request.url, &url); !parsed.ok()) {
    return parsed.WithMessage(prefix + parsed.message());
  }
  // Dialed connections go where the dialer takes them, never to a proxy.
  bool dialed = static_cast<bool>(state.pool->options().dial);
  ProxySetting proxy = dialed ? ProxySetting() : ProxyFromEnvironment(url.scheme);
  std::string destination =
      url.scheme + "://" + url.host_port + " " + proxy.proxy + " " + proxy.no_proxy;

  // A kept connection that the server has closed is given up here, not
  // found dead by libcurl halfway, so that a request bound to it goes
  // nowhere and every other knowingly goes out on a new connection.
  state.unsent = false;
  if (!CheckKeptConnection() && request.same_connection) {
    state.unsent = true;
    return Status::Error(ErrorKind::kConnectionLost, prefix + kClosedBeforeSending);
  }

  Response response;
  ExchangeState exchange(request, response);
  if (dialed) exchange.dial_address = url.host_port;
  exchange.host = url.host;
  exchange.port = url.port;
  CURLcode code = state.perform(request, proxy, destination, exchange);
  return state.outcome(code, exchange, prefix);
}

// The handle caches one connection. One to a former destination would stay
// beside the new one, and libcurl may then close the new one after the
// exchange instead; a duplicate of the handle has the options but no
// connection.
void Connection::State::useHandleFor(const std::string& next) {
  if (!destination.empty() && next != destination) {
    if (CURL* fresh = curl_easy_duphandle(easy); fresh != nullptr) {
      curl_easy_cleanup(easy);
      easy = fresh;
    }
  }
  destination = next;
}

CURLcode Connection::State::perform(const Request& request, const ProxySetting& proxy,
                                    const std::string& next, ExchangeState& current) {
  curl_slist* headers = headerLines(request);
  if (headers == nullptr) return CURLE_OUT_OF_MEMORY;
  useHandleFor(next);
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                     request.method == "POST" ? nullptr : request.method.c_str());
  }
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, milliseconds(request.total_timeout));
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, fresh_connection ? 1L : 0L);
  fresh_connection = false;
  error_buffer[0] = '\0';

  {
    std::lock_guard<std::mutex> lock(sockets_mutex);
    exchange = &current;
    body_started = false;
  }
  CURLcode code = curl_easy_perform(easy);
  {
    std::lock_guard<std::mutex> lock(sockets_mutex);
    exchange = nullptr;
    body_started = false;
  }

  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  long connects = 0;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
    // Whatever belonged to the former network connection is gone with it.
    current.response.new_connection = true;
    context.reset();
  }
  return code;
}

Result<Response> Connection::State::outcome(CURLcode code, ExchangeState& exchange,
                                            const std::string& prefix) {
  Response& response = exchange.response;
  if (abandoned.load()) {
    fresh_connection = true;
    return abandonedError(prefix);
  }
  if (exchange.refused_connect) {
    // The kept connection went away under libcurl; unless bytes of the
    // request went out on it, nothing was sent.
    fresh_connection = true;
    context.reset();
    if (exchange.body_sent > 0) return Status::Error(ErrorKind::kConnectionLost, prefix + "EOF");
    unsent = true;
    return Status::Error(ErrorKind::kConnectionLost, prefix + kClosedBeforeSending);
  }
  if (code == CURLE_OK && exchange.head_complete) return std::move(response);
  if (code == CURLE_OK) {
    // libcurl takes a connection that ends inside the head for the end of
    // a response without a body, and would keep it.
    fresh_connection = true;
    context.reset();
    return Status::Error(ErrorKind::kConnectionLost, prefix + "unexpected EOF");
  }
  return failure(code, exchange, prefix);
}

std::shared_ptr<const ConnectFailure> Connection::State::connectFacts(
    CURLcode code, const ExchangeState& exchange, long system_error) const {
  auto facts = std::make_shared<ConnectFailure>();
  facts->host = exchange.host;
  facts->port = exchange.port;
  facts->system_error = static_cast<int>(system_error);
  facts->name_not_found = code == CURLE_COULDNT_RESOLVE_HOST;
  return facts;
}

std::shared_ptr<const TlsFailure> Connection::State::tlsFacts(CURLcode code,
                                                              const ExchangeState& exchange,
                                                              const std::string& message) const {
  auto facts = std::make_shared<TlsFailure>();
  facts->curl_code = static_cast<int>(code);
  facts->verification = exchange.verify_error;
  const std::string& server_name = pool->options().server_name;
  facts->checked_name = server_name.empty() ? exchange.host : server_name;
  if (!facts->checked_name.empty() && facts->checked_name.front() == '[') {
    facts->checked_name = facts->checked_name.substr(1, facts->checked_name.size() - 2);
  }
  if (exchange.verify_error != X509_V_OK) {
    facts->what = verificationFailure(exchange.verify_error);
    facts->reason = X509_verify_cert_error_string(exchange.verify_error);
  } else if (code == CURLE_PEER_FAILED_VERIFICATION && exchange.peer != nullptr) {
    // The certificate verified; libcurl's own check of the name failed.
    facts->what = TlsFailure::What::kNameMismatch;
    facts->reason = message;
  } else {
    facts->what = TlsFailure::What::kHandshake;
    facts->reason = message;
  }
  if (X509* peer = exchange.peer; peer != nullptr) {
    facts->subject = nameText(X509_get_subject_name(peer));
    facts->issuer = nameText(X509_get_issuer_name(peer));
    facts->names = certificateNames(peer);
    facts->not_before = timeText(X509_get0_notBefore(peer));
    facts->not_after = timeText(X509_get0_notAfter(peer));
  }
  return facts;
}

Result<Response> Connection::State::failure(CURLcode code, ExchangeState& exchange,
                                            const std::string& prefix) {
  Response& response = exchange.response;
  if (exchange.out_of_memory) return Status::OutOfMemory();
  if (code == CURLE_OUT_OF_MEMORY) {
    // libcurl says the same of a header line longer than it keeps; once the
    // request is out and before the head is whole, that is what it was.
    long sent = 0;
    if (!exchange.head_complete &&
        curl_easy_getinfo(easy, CURLINFO_REQUEST_SIZE, &sent) == CURLE_OK && sent > 0) {
      return Status::Error(prefix + "the service sent a header line longer than " +
                           std::to_string(kLongestHeaderLine) + " bytes");
    }
    return Status::OutOfMemory();
  }
  std::string message = curl_easy_strerror(code);
  if (error_buffer[0] != '\0' && message != error_buffer) {
    message += std::string(": ") + error_buffer;
  }
  if (exchange.timed_out) {
    return Status::Error(ErrorKind::kTimedOut, prefix + "timeout awaiting response headers");
  }
  if (exchange.body_timed_out) {
    return Status::Error(ErrorKind::kTimedOut, prefix + "timeout awaiting response body");
  }
  if (exchange.body_too_large) {
    response.body_error = Status::Error("response body larger than " +
                                        std::to_string(exchange.request.max_body_size) +
                                        " bytes");
    return std::move(response);
  }
  if (!exchange.dial_error.ok()) {
    return exchange.dial_error.WithMessage(prefix + "dial tcp " + exchange.dial_address + ": " +
                                           exchange.dial_error.message());
  }
  // The connection ended before an answer, and the request is not sent again.
  if (exchange.resend_refused) {
    return Status::Error(ErrorKind::kConnectionLost, prefix + "EOF");
  }
  long system_error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &system_error);
  bool ended = connectionEnded(code, system_error, exchange.handshake_ended);
  if (exchange.head_complete) {
    response.body_error = ended ? Status::Error(ErrorKind::kConnectionLost, "unexpected EOF")
                                : Status::Error(failureKind(code), message);
    return std::move(response);
  }
  if (!ended) {
    Status failed = Status::Error(failureKind(code), prefix + message);
    if (failed.kind() == ErrorKind::kConnectFailed) {
      return failed.WithPayload(connectFacts(code, exchange, system_error));
    }
    if (failed.kind() == ErrorKind::kTlsFailed) {
      return failed.WithPayload(tlsFacts(code, exchange, message));
    }
    return failed;
  }
  std::string cause = exchange.head_bytes == 0 ? "EOF" : "unexpected EOF";
  if (code != CURLE_GOT_NOTHING && code != CURLE_PARTIAL_FILE) {
    cause += " (" + message + ")";
  }
  return Status::Error(ErrorKind::kConnectionLost, prefix + cause);
}

Status ValidateURL(std::string_view url) {
  UrlParts parts;
  std::string text(url);
  if (Status parsed = splitUrl(text, &parts); !parsed.ok()) {
    return parsed.WithMessage(MaskPasswords("parse \"" + text + "\": " + parsed.message()));
  }
  if (parts.scheme != "http" && parts.scheme != "https") {
    return Status::Error(MaskPasswords("parse \"" + text + "\": unsupported protocol scheme \"" +
                                       parts.scheme + "\""));
  }
  return OkStatus();
}

}  // namespace platform::http
