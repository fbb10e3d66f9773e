// One easy handle per Connection, with a connection cache of one: libcurl
// keeps the network connection open after an exchange and uses it again for
// the next one on the same handle, reconnecting by itself when the server
// has closed it in between.
//
// The options that never change are set when the handle is made; an
// exchange sets the URL, method, headers, body and proxy, then runs
// curl_easy_perform. Three callbacks follow the exchange:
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
// OpenSSL's verdict when the handshake stopped (onHandshakeStep).
//
// Abandoning: every socket libcurl opens for the handle is made by
// onOpenSocket and closed by onCloseSocket, which keep the list of open
// sockets under a lock of their own, so that Abandon, on another thread, can
// shut them down without ever touching a descriptor that has been closed and
// reused meanwhile. A shut-down socket wakes libcurl at once; the progress
// callback also refuses to go on, for the phases that have no socket yet.
// AbandonUnsent decides under the same lock as onRead, which hands libcurl
// the body: either the body starts to go out, or the exchange is abandoned
// and onRead gives libcurl nothing.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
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

}  // namespace

struct Connection::State {
  const ConnectionPool* pool = nullptr;
  CURL* easy = nullptr;  // null when the connection could not be set up:
  std::string setup_error;  // what failed then
  char error_buffer[CURL_ERROR_SIZE] = {};

  // Per exchange.
  Response* response = nullptr;
  size_t head_bytes = 0;      // bytes of the final head received so far
  bool head_complete = false;
  curl_off_t body_size = 0;
  // The body goes out through onRead. When a reused connection ends before
  // any answer, libcurl sends the request again on a new one, rewinding the
  // body through onSeek; that is refused once bytes went out, because the
  // service may have acted on them (a Send's input would arrive twice).
  std::string_view body;
  size_t body_sent = 0;
  bool resend_refused = false;
  bool written = false;
  Clock::time_point written_at;
  std::chrono::nanoseconds header_timeout{0};
  bool timed_out = false;
  Clock::time_point head_at;  // when the final head was whole
  std::chrono::nanoseconds body_timeout{0};
  bool body_timed_out = false;
  size_t max_body_size = 0;  // zero: no limit
  bool body_too_large = false;
  const std::function<bool(const Response&)>* want_body = nullptr;
  bool drop_body = false;  // the caller does not want this body
  size_t dropped = 0;
  bool out_of_memory = false;
  bool handshake_ended = false;  // a TLS handshake stopped at the end of the stream
  bool fresh_connection = false;  // the kept connection is unusable
  std::string dial_address;
  Status dial_error;
  std::string destination;  // of the cached connection: scheme, host, port, proxy
  std::unique_ptr<DialRelay> relay;  // with a dial function only
  curl_slist* connect_to = nullptr;   // every host and port to the relay
  std::unique_ptr<Connection::Context> context;  // of the network connection
  bool want_peer_certificate = false;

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

  static size_t onHeader(char* data, size_t size, size_t count, void* user);
  static size_t onBody(char* data, size_t size, size_t count, void* user);
  static int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded);
  static size_t onRead(char* buffer, size_t size, size_t count, void* user);
  static int onSeek(void* user, curl_off_t offset, int origin);
  static CURLcode onSslContext(CURL*, void* context, void* user);
  static void onHandshakeStep(const SSL* ssl, int where, int result);
  static curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address);
  static int onCloseSocket(void* user, curl_socket_t socket);
};

size_t Connection::State::onRead(char* buffer, size_t size, size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  {
    // Decided together with AbandonUnsent: either the body goes out or the
    // exchange is abandoned before any of it does.
    std::lock_guard<std::mutex> lock(state->sockets_mutex);
    if (state->abandoned.load()) return CURL_READFUNC_ABORT;
    state->body_started = true;
  }
  size_t length = std::min(size * count, state->body.size() - state->body_sent);
  std::memcpy(buffer, state->body.data() + state->body_sent, length);
  state->body_sent += length;
  return length;
}

int Connection::State::onSeek(void* user, curl_off_t offset, int origin) {
  auto* state = static_cast<State*>(user);
  if (origin == SEEK_SET && offset == 0 && state->body_sent == 0) return CURL_SEEKFUNC_OK;
  state->resend_refused = true;
  return CURL_SEEKFUNC_CANTSEEK;
}

size_t Connection::State::onHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  size_t length = size * count;
  std::string_view line(data, length);
  Response& response = *state->response;
  if (line.starts_with("HTTP/")) {
    if (state->want_peer_certificate && response.peer_certificate.empty()) {
      response.peer_certificate = peerCertificate(state->easy);
    }
    // A new head: an earlier 1xx one, or a retry's, is forgotten.
    response.headers.clear();
    response.status = 0;
    state->head_complete = false;
    state->head_bytes = 0;
    size_t space = line.find(' ');
    if (space != std::string_view::npos) {
      response.status = std::atoi(std::string(line.substr(space + 1, 3)).c_str());
    }
  } else if (trim(line).empty()) {
    if (response.status >= 200) {
      state->head_complete = true;
      state->head_at = Clock::now();
      if (state->want_body != nullptr && *state->want_body) {
        try {
          state->drop_body = !(*state->want_body)(response);
        } catch (const std::bad_alloc&) {
          state->out_of_memory = true;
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
          size_t limit = state->max_body_size != 0 ? state->max_body_size : kMaxReserve;
          if (declared <= limit) {
            response.body.reserve(std::min<unsigned long long>(declared, kMaxReserve));
          }
        }
        response.headers.push_back(std::move(header));
      } catch (const std::bad_alloc&) {
        state->out_of_memory = true;
        return 0;
      }
    }
  }
  state->head_bytes += length;
  return length;
}

size_t Connection::State::onBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<State*>(user);
  size_t length = size * count;
  if (state->drop_body) {
    state->dropped += length;
    return state->dropped > kMaxDrain ? 0 : length;
  }
  std::string& body = state->response->body;
  if (state->max_body_size != 0 && length > state->max_body_size - body.size()) {
    state->body_too_large = true;
    return 0;
  }
  try {
    body.append(data, length);
  } catch (const std::bad_alloc&) {
    state->out_of_memory = true;
    return 0;
  }
  return length;
}

int Connection::State::onProgress(void* user, curl_off_t, curl_off_t, curl_off_t,
                                  curl_off_t uploaded) {
  auto* state = static_cast<State*>(user);
  if (state->abandoned.load()) return 1;
  if (state->head_complete) {
    if (state->body_timeout.count() <= 0) return 0;
    if (Clock::now() - state->head_at < state->body_timeout) return 0;
    state->body_timed_out = true;
    return 1;
  }
  if (state->header_timeout.count() <= 0) return 0;
  Clock::time_point now = Clock::now();
  if (!state->written) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(state->easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0 || uploaded < state->body_size) return 0;
    state->written = true;
    state->written_at = now;
    return 0;
  }
  if (now - state->written_at < state->header_timeout) return 0;
  state->timed_out = true;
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
  return CURLE_OK;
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
  int error = SSL_get_error(ssl, result);
  state->handshake_ended =
      error == SSL_ERROR_SYSCALL ||
      (error == SSL_ERROR_SSL &&
       ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING);
}

curl_socket_t Connection::State::onOpenSocket(void* user, curlsocktype,
                                              curl_sockaddr* address) {
  auto* state = static_cast<State*>(user);
  if (!state->pool->options().dial) {
    curl_socket_t plain =
        socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (plain != CURL_SOCKET_BAD) state->track(plain);
    return plain;
  }
  Result<int> socket = state->pool->options().dial("tcp", state->dial_address);
  if (!socket.ok()) {
    state->dial_error = socket.status();
    return CURL_SOCKET_BAD;
  }
  int relayed = state->relay->Open(*socket);
  if (relayed < 0) {
    state->dial_error = Status::Error("cannot relay the dialed connection");
    return CURL_SOCKET_BAD;
  }
  state->track(relayed);
  return relayed;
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
  if (state.body_started) return false;
  state.abandoned.store(true);
  for (curl_socket_t socket : state.sockets) shutdown(socket, SHUT_RDWR);
  return true;
}

bool Connection::abandoned() const { return state_->abandoned.load(); }

Connection::Context* Connection::context() const { return state_->context.get(); }

void Connection::SetContext(std::unique_ptr<Context> context) {
  state_->context = std::move(context);
}

void Connection::Reconnect() {
  state_->context.reset();
  state_->fresh_connection = true;
}

namespace {

// The URL's scheme and "host:port" (the port defaulted from the scheme).
struct UrlParts {
  std::string scheme;
  std::string host;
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

// The kind of a libcurl failure that is not an end of the connection.
ErrorKind failureKind(CURLcode code) {
  return code == CURLE_OPERATION_TIMEDOUT ? ErrorKind::kTimedOut : ErrorKind::kOther;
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

Result<Response> Connection::exchange(const Request& request) {
  State& state = *state_;
  CURL* easy = state.easy;
  std::string prefix = operationName(request.method) + " \"" + request.url + "\": ";
  if (easy == nullptr) return Status::Error(prefix + state.setup_error);
  if (state.abandoned.load()) return Status::Error(ErrorKind::kAbandoned, prefix + "exchange abandoned");

  const TransportOptions& options = state.pool->options();
  UrlParts url;
  if (Status parsed = splitUrl(request.url, &url); !parsed.ok()) {
    return parsed.WithMessage(prefix + parsed.message());
  }
  ProxySetting proxy = ProxyFromEnvironment(url.scheme);

  Response response;
  state.response = &response;
  state.head_bytes = 0;
  state.head_complete = false;
  state.body_size = static_cast<curl_off_t>(request.body.size());
  state.body = request.body;
  state.body_sent = 0;
  {
    // Without a body nothing tells when the request goes out: it counts as
    // sent from the start.
    std::lock_guard<std::mutex> lock(state.sockets_mutex);
    state.body_started = request.body.empty();
  }
  state.resend_refused = false;
  state.written = false;
  state.header_timeout = request.header_timeout;
  state.want_peer_certificate = request.want_peer_certificate;
  state.timed_out = false;
  state.body_timeout = request.body_timeout;
  state.body_timed_out = false;
  state.max_body_size = request.max_body_size;
  state.body_too_large = false;
  state.want_body = &request.want_body;
  state.drop_body = false;
  state.dropped = 0;
  state.out_of_memory = false;
  state.handshake_ended = false;
  state.dial_error = OkStatus();
  state.error_buffer[0] = '\0';

  curl_slist* headers = nullptr;
  bool has_content_type = false;
  for (const Header& header : request.headers) {
    if (platform::unicode::EqualFoldAscii(header.name, "Content-Type")) has_content_type = true;
    std::string line = header.name + (header.value.empty() ? ";" : ": " + header.value);
    headers = curl_slist_append(headers, line.c_str());
  }
  headers = curl_slist_append(headers, "Expect:");
  headers = curl_slist_append(headers, "Accept:");
  if (!has_content_type) headers = curl_slist_append(headers, "Content-Type:");

  if (options.dial) state.dial_address = url.host_port;
  // Dialed connections go where the dialer takes them, never to a proxy.
  if (options.dial) proxy = ProxySetting();

  // The handle caches one connection. One to a former destination would
  // stay beside the new one, and libcurl may then close the new one after
  // the exchange instead; a duplicate of the handle has the options but no
  // connection.
  std::string destination =
      url.scheme + "://" + url.host_port + " " + proxy.proxy + " " + proxy.no_proxy;
  if (!state.destination.empty() && destination != state.destination) {
    if (CURL* fresh = curl_easy_duphandle(easy); fresh != nullptr) {
      curl_easy_cleanup(easy);
      state.easy = easy = fresh;
    }
  }
  state.destination = std::move(destination);

  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, state.body_size);
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST,
                     request.method == "POST" ? nullptr : request.method.c_str());
  }

  long total_ms = 0;
  if (request.total_timeout.count() > 0) {
    total_ms = std::max<long>(
        1, std::chrono::duration_cast<std::chrono::milliseconds>(request.total_timeout).count());
  }
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, total_ms);
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, state.fresh_connection ? 1L : 0L);
  state.fresh_connection = false;
  CURLcode code = curl_easy_perform(easy);
  {
    std::lock_guard<std::mutex> lock(state.sockets_mutex);
    state.body_started = false;
  }

  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  state.response = nullptr;
  state.want_body = nullptr;
  long connects = 0;
  if (curl_easy_getinfo(easy, CURLINFO_NUM_CONNECTS, &connects) == CURLE_OK && connects > 0) {
    // Whatever belonged to the former network connection is gone with it.
    response.new_connection = true;
    state.context.reset();
  }

  if (state.abandoned.load()) {
    state.fresh_connection = true;
    return Status::Error(ErrorKind::kAbandoned, prefix + "exchange abandoned");
  }
  if (code == CURLE_OK && state.head_complete) return response;
  if (code == CURLE_OK) {
    // libcurl takes a connection that ends inside the head for the end of
    // a response without a body, and would keep it.
    state.fresh_connection = true;
    state.context.reset();
    return Status::Error(ErrorKind::kConnectionLost, prefix + "unexpected EOF");
  }

  if (state.out_of_memory || code == CURLE_OUT_OF_MEMORY) return Status::OutOfMemory();
  std::string message = curl_easy_strerror(code);
  if (state.error_buffer[0] != '\0' && message != state.error_buffer) {
    message += std::string(": ") + state.error_buffer;
  }
  if (state.timed_out) {
    return Status::Error(ErrorKind::kTimedOut, prefix + "timeout awaiting response headers");
  }
  if (state.body_timed_out) {
    return Status::Error(ErrorKind::kTimedOut, prefix + "timeout awaiting response body");
  }
  if (state.body_too_large) {
    response.body_error = Status::Error("response body larger than " +
                                       std::to_string(state.max_body_size) + " bytes");
    return response;
  }
  if (!state.dial_error.ok()) {
    return state.dial_error.WithMessage(prefix + "dial tcp " + state.dial_address + ": " +
                                       state.dial_error.message());
  }
  // The connection ended before an answer, and the request is not sent again.
  if (state.resend_refused) return Status::Error(ErrorKind::kConnectionLost, prefix + "EOF");
  long system_error = 0;
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &system_error);
  bool ended = connectionEnded(code, system_error, state.handshake_ended);
  if (state.head_complete) {
    response.body_error = ended ? Status::Error(ErrorKind::kConnectionLost, "unexpected EOF")
                               : Status::Error(failureKind(code), message);
    return response;
  }
  if (!ended) return Status::Error(failureKind(code), prefix + message);
  std::string cause = state.head_bytes == 0 ? "EOF" : "unexpected EOF";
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
