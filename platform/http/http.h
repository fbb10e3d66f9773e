// HTTP/1.1 client over libcurl: a pool of kept-alive connections and the
// exchange of one request for one response on a connection.
//
// A ConnectionPool is made once from TransportOptions (TLS trust, server
// name, dialer). Each Connection it hands out is one libcurl easy handle that
// owns at most one live network connection, kept alive between exchanges, so
// several requests in flight at once run on distinct connections and a
// sequence of exchanges on one Connection reuses the same network connection
// while the server keeps it open. That is what connection-bound
// authentication (NTLM) needs: Acquire a connection, run the legs of the
// handshake on it with Exchange, and let the Lease go, which returns it to
// the pool. RoundTrip is the usual one-request form: acquire, exchange,
// release.
//
// Nothing is added to a request but Host and Content-Length: no Accept, no
// Expect, no User-Agent, no authentication of its own (an Authorization
// header is sent exactly as the caller sets it, and libcurl never answers a
// 401 by itself). Redirects are not followed and bodies are not decoded.
// The proxy comes from HTTP_PROXY / HTTPS_PROXY / NO_PROXY (or their lower
// case forms, upper case first), read for every exchange; https goes
// through a CONNECT tunnel. TLS: the server certificate is verified unless
// `insecure`, against `ca_certificates` alone when given, for `server_name`
// (also sent as SNI) when given, else for the URL's host. A client
// certificate is presented when one is given and the server asks for it.
//
// Errors. Exchange fails, with a text of the form `Post "URL": cause`, when
// no complete response head arrived. The kind of each failure (ErrorKind)
// is what callers decide on; the texts are for people:
//   - the server closed or reset the connection before sending anything
//     (also during the TLS handshake): kConnectionLost, cause starts with
//     "EOF" (e.g. `Post "http://h:5985/wsman": EOF`; a reset or TLS-level
//     end adds libcurl's words in brackets);
//   - the connection ended inside the response head: kConnectionLost,
//     "unexpected EOF";
//   - the head did not arrive within Request::header_timeout: kTimedOut,
//     "timeout awaiting response headers";
//   - the body did not arrive whole within Request::body_timeout of the
//     head: kTimedOut, "timeout awaiting response body";
//   - the exchange ran past Request::total_timeout, or the default dialer's
//     connect past its time: kTimedOut, libcurl's message;
//   - a Dial failure: the dialer's kind, "dial tcp ADDRESS: " and the
//     dialer's text;
//   - the exchange was abandoned (see below): kAbandoned;
//   - a line of the response head longer than libcurl takes (102399
//     bytes, its line end included): kOther, "the service sent a header
//     line longer than 102399 bytes";
//   - memory ran out: kOutOfMemory, the text is exactly "out of memory";
//   - no connection could be made (refused, host or network unreachable,
//     the name not found): kConnectFailed, libcurl's message, with a
//     ConnectFailure payload;
//   - the TLS handshake failed or the server's certificate did not verify
//     (but not an end of the connection during it, above): kTlsFailed,
//     libcurl's message, with a TlsFailure payload;
//   - anything else (bad URL...): kOther, libcurl's own message.
// A Connection can carry a Context of the layer above that belongs to its
// network connection (an authenticated security context): it is dropped
// when libcurl opens a new network connection for an exchange, or on
// Reconnect. Response::new_connection tells the caller that it happened.
//
// When the head arrived but the body did not arrive whole, Exchange succeeds
// with the status and headers and sets Response::body_error ("unexpected EOF",
// kConnectionLost, for a connection that ended early; "response body larger
// than N bytes", kOther, past Request::max_body_size; else libcurl's message,
// kOther); body then holds the bytes that did arrive. A connection whose body was cut short is closed.
//
// Abandoning. AbandonExchanges, from any thread, ends the exchanges in flight
// at once instead of letting them wait for their answers (a long poll, a
// connect that hangs): the network connection of every leased Connection is
// shut down, so its exchange fails with `Post "URL": exchange abandoned`, and
// that Connection refuses every later exchange the same way and is not taken
// back into the pool. Exchanges on connections leased afterwards are not
// affected.
//
// A URL in an error text never shows its password: "user:secret@" reads
// "user:***@" (MaskPasswords), proxies' URLs included.
//
// Thread safety: ConnectionPool is safe for concurrent use (Acquire,
// RoundTrip, AbandonExchanges from several threads). A Connection is used by
// one thread at a time (the holder of its Lease), except Abandon, which any
// thread may call. The pool must outlive its Leases.
#ifndef PLATFORM_HTTP_HTTP_H_
#define PLATFORM_HTTP_HTTP_H_

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"
#include "platform/trace/trace.h"

namespace platform::http {

struct Header {
  std::string name;
  std::string value;
};

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final response, in received order
  std::string body;
  Status body_error;  // the body did not arrive whole (see above)
  bool new_connection = false;   // the exchange ran on a network connection opened for it
  std::string peer_certificate;  // DER of the server's certificate, when asked for

  // The first value of header `name` (compared without regard to case), or
  // null when there is none.
  const std::string* FindHeader(std::string_view name) const;
};

// Adds the authentication schemes that `challenge`, one WWW-Authenticate
// value, offers ("Negotiate", "Basic"; a value may list several challenges:
// "Negotiate, Basic realm=\"x\"") to `schemes`, each once (compared without
// regard to case), in the order offered.
void AddOfferedSchemes(std::string_view challenge, std::vector<std::string>* schemes);
// The schemes every WWW-Authenticate value of `response` offers.
std::vector<std::string> OfferedSchemes(const Response& response);

// What a failed connect knew (kConnectFailed).
struct ConnectFailure : StatusPayload {
  std::string host;   // of the URL, as written there
  std::string port;   // of the URL, or its scheme's default
  int system_error = 0;  // the connect's error number (ECONNREFUSED...); 0 if none
  bool name_not_found = false;  // the host name did not resolve
};

// What a failed TLS handshake knew (kTlsFailed): what failed, and the
// certificate the server showed, when it showed one.
struct TlsFailure : StatusPayload {
  enum class What {
    kHandshake,      // no certificate was verified: the handshake itself failed
    kUntrusted,      // the certificate does not chain to a trusted authority
    kNameMismatch,   // it is not for the name that was checked
    kExpired,        // its validity has ended
    kNotYetValid,    // its validity has not begun
    kOther,          // any other verification failure (`reason` says which)
  };
  What what = What::kHandshake;
  int curl_code = 0;       // libcurl's result
  long verification = 0;   // OpenSSL's verification result; 0 when it passed
  std::string reason;      // the verification's or the handshake's own words
  std::string checked_name;  // the name the certificate had to carry
  // The server's certificate; empty when none was seen.
  std::string subject;
  std::string issuer;
  std::vector<std::string> names;  // its DNS names and addresses (else its common name)
  std::string not_before;  // "2020-12-31 00:00:00 UTC"
  std::string not_after;
};

struct Request {
  std::string method = "POST";
  std::string url;
  std::vector<Header> headers;  // sent in this order
  // Not copied: must stay valid until Exchange returns. Its length is sent
  // as Content-Length (also when empty, for POST).
  std::string_view body;
  // Longest wait for the response head once the request is written; zero
  // means no limit.
  std::chrono::nanoseconds header_timeout{0};
  // Longest wait for the whole body once the head has arrived; zero means no
  // limit.
  std::chrono::nanoseconds body_timeout{0};
  // Longest the whole exchange may take, connecting included; zero means no
  // limit.
  std::chrono::nanoseconds total_timeout{0};
  // The most body bytes taken; zero means no limit.
  size_t max_body_size = 0;
  // Asked once the final head has arrived; when it answers false the body is
  // not kept: a short one is read and dropped so that the connection can
  // serve again, a longer one closes the connection. Empty: always kept.
  std::function<bool(const Response& head)> want_body;
  // Over https, fill Response::peer_certificate.
  bool want_peer_certificate = false;
  // The request belongs to the network connection kept from the exchange
  // before (it is sealed under that connection's context): it goes out on
  // that connection or not at all. When there is none, when it is found
  // closed, or when libcurl would open another, the exchange fails
  // without sending anything of it (kind kConnectionLost, and
  // Connection::unsent() is true).
  bool same_connection = false;
  // The server answers this request without acting on it (a leg of a
  // handshake that it must refuse with 401 in any case), so AbandonUnsent
  // may drop the exchange even once its body has gone out.
  bool never_acted_on = false;
};


// Fails (kOther, or kOutOfMemory) when libcurl cannot parse `url` as an
// absolute http or https URL; the text names the URL and the cause.
Status ValidateURL(std::string_view url);

// `text` with the password of every URL in it ("scheme://user:password@")
// replaced by "***".
std::string MaskPasswords(std::string text);

// Opens a connection: (network "tcp", "host:port" of the URL) -> a connected
// socket descriptor that the pool then owns and closes. The dialer resolves
// the name; the proxy variables do not apply to dialed connections.
using DialFunc =
    std::function<Result<int>(std::string_view network, std::string_view address)>;

struct TransportOptions {
  bool insecure = false;        // do not verify the server certificate
  std::string server_name;       // name for SNI and verification; empty: URL host
  std::string ca_certificates;   // PEM of the trusted authorities; empty: system's
  std::chrono::milliseconds connect_timeout{30000};  // default dialer only
  std::chrono::seconds keep_alive{30};               // TCP keep-alive period
  DialFunc dial;                // empty: the default dialer
  // PEM of a client certificate (then its chain) and of its unencrypted
  // private key, presented when the server asks for one; empty: none.
  std::string client_certificate;
  std::string client_key;
  // Where each new network connection is traced (its address, and over TLS
  // the protocol version, cipher and the server certificate's subject and
  // issuer); null: nowhere. Must outlive the pool.
  Trace* trace = nullptr;
};

class ConnectionPool;

// One easy handle with its kept-alive network connection.
class Connection {
 public:
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Sends `request` and reads the whole response.
  Result<Response> Exchange(const Request& request);

  // Shuts the network connection down, ending an exchange in progress, and
  // makes every later exchange fail at once. Safe from any thread.
  void Abandon();
  // The same, unless an exchange is in progress whose request body has
  // begun to go out; true when it abandoned. A request without a body, or
  // one marked Request::never_acted_on (a leg of a handshake), never counts
  // as sent: whether or not it has gone out, the server acts on nothing in
  // it. Safe from any thread.
  bool AbandonUnsent();
  bool abandoned() const;

  // What the layer above keeps for as long as the network connection lives.
  class Context {
   public:
    virtual ~Context() = default;
  };
  // Null when there is none, or when the network connection it belonged to
  // has been replaced.
  Context* context() const;
  void SetContext(std::unique_ptr<Context> context);
  // Drops the context; the next exchange opens a new network connection.
  void Reconnect();

  // The pool's trace (TransportOptions::trace), for the layers above that
  // trace what they do on this connection; null when there is none.
  Trace* trace() const;
  // Whether the network connection kept from the last exchange can carry
  // another: there is one, and the server has not closed or reset it, as
  // far as can be seen without waiting. When it cannot, it is given up
  // with its context, and the next exchange opens a new one; every
  // exchange looks first.
  bool CheckKeptConnection();
  // Whether the last exchange failed before anything of its request went
  // out, because its request had to stay on a connection that had gone
  // (Request::same_connection).
  bool unsent() const;

 private:
  friend class ConnectionPool;
  struct State;
  explicit Connection(const ConnectionPool* pool);
  Result<Response> exchange(const Request& request);  // Exchange, URLs unmasked
  std::unique_ptr<State> state_;
};

class ConnectionPool {
 public:
  // Hands a connection back to the pool when it goes out of scope.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    Connection& operator*() const { return *connection_; }
    Connection* operator->() const { return connection_.get(); }

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool* pool, std::unique_ptr<Connection> connection);
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
  };

  // Initialises libcurl on first use (call from the main thread before other
  // threads use libcurl). Fails (kOther) when libcurl cannot be initialised.
  static Result<std::unique_ptr<ConnectionPool>> New(TransportOptions options);

  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  // An idle connection, or a new one when none is idle.
  Lease Acquire();

  // Acquire, Exchange, release.
  Result<Response> RoundTrip(const Request& request);

  // Abandons every connection leased right now (see above).
  void AbandonExchanges();
  // Abandons only those leased connections whose exchange has not begun to
  // send its request body (still connecting, between the exchanges of a
  // lease, or on a request without a body or marked never_acted_on): the
  // server cannot have received such a request with anything to act on.
  void AbandonUnsentExchanges();

  const TransportOptions& options() const { return options_; }

 private:
  explicit ConnectionPool(TransportOptions options);
  void release(std::unique_ptr<Connection> connection);

  TransportOptions options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> idle_;  // guarded by mutex_
  std::vector<Connection*> leased_;                // guarded by mutex_
};

}  // namespace platform::http

#endif  // PLATFORM_HTTP_HTTP_H_
