// SessionNegotiator: the HTTP exchange wrapped in a way of signing in that
// holds per network connection: a handshake of HTTP legs authenticates the
// connection, and over plain HTTP the security context it leaves seals every
// message that follows on that connection. NTLM is such a way (ntlm/), and
// Kerberos (kerberos/); any other that authenticates a connection the same
// way plugs in beside them.
//
// The course is the same for every such way, and this class runs it; a way
// supplies only its own legs (ConnectionSignIn) and the sealing of its
// context (SealingContext).
//
//   - Each request holds one pooled connection for its whole exchange.
//   - Sealing (over plain http only, when asked for): a connection that
//     carries a context from an earlier handshake gets the message sealed
//     with it and passes at once, provided its network connection is still
//     open; one the service has closed is given up with its context. A
//     sealed message goes out on the network connection of its context or
//     not at all (Request::same_connection). A 401 there means the service
//     dropped the context, and a connection found closed after all means
//     the message went nowhere: the handshake runs again on that
//     connection (a new network connection in the second case) and the
//     message goes sealed anew, once. A handshake whose last leg could not
//     go out for the same reason starts over once on a new connection.
//   - Otherwise the request is sent without an Authorization header (and
//     without its body when sealing, so that no SOAP message crosses the
//     network in clear). An answer other than 401 is the result; when
//     sealing, it is an error instead.
//   - A 401 is handed to the way's Handshake, which runs its legs on the
//     same connection and sends the message in or after its last leg: plain
//     when not sealing, sealed under the context it made when sealing. It
//     returns the answer of that leg, which is the result, and, when
//     sealing, the context, which is then kept with the connection
//     (platform::http::Connection::Context), so that a new network
//     connection starts a new handshake.
//   - A way that holds its context (ConnectionSignIn::holds_context, as
//     Kerberos does) keeps it with the connection whether it seals or not:
//     its opening request never carries the message, its handshake sends
//     the message only once the context is complete, and later requests on
//     that connection go at once, plain or sealed; a 401 there, or to the
//     message that follows a handshake, starts a new handshake and sends the
//     message anew, once.
//   - Answers on a sealing connection must come sealed: they are unsealed
//     and verified before anything reads them and handed on as plain SOAP.
//     A plain SOAP answer, or one that does not unseal, is an error, and a
//     context whose unsealing failed is dropped with its connection.
//
// Sealed messages travel in the multipart/encrypted body of
// encrypted_body.h. Intermediate answers are read whole and dropped by the
// ways. Failures of an exchange or of a way's computation are returned as
// errors; the texts this class makes start with the way's name ("NTLM: ").
//
// Thread safety: RoundTrip may be called from several threads at once; each
// call holds a connection of its own, and with it its context. A way's
// Handshake is called from several threads at once too, each time for
// another connection.
#ifndef REMOTESHELL_SESSION_NEGOTIATOR_H_
#define REMOTESHELL_SESSION_NEGOTIATOR_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/http/http.h"
#include "platform/status/status.h"

namespace remoteshell::session {

// The security context of one authenticated connection, as far as sealing
// goes. Kept with the connection; used by one thread at a time.
class SealingContext : public platform::http::Connection::Context {
 public:
  // The length of the signature that precedes the sealed bytes.
  virtual size_t signature_size() const = 0;
  // Encrypts `size` bytes at `data` in place and writes signature_size()
  // bytes to `signature`.
  virtual platform::Status Seal(char* data, size_t size, char* signature) = 0;
  // Decrypts `size` bytes at `data` in place and verifies `signature`.
  // The signature lies right before the data in the same buffer, which the
  // context may use as scratch space.
  virtual platform::Status Unseal(std::string_view signature, char* data, size_t size) = 0;
  // The protocol its bodies name (encrypted_body.h).
  virtual std::string_view protocol() const;
  // Whether an answer's signature must have signature_size() bytes; false:
  // the length its field gives (a Kerberos token header's length depends on
  // the cipher).
  virtual bool fixed_signature_size() const { return true; }
};

// Where a handshake starts: the 401 that answered the opening request.
struct HandshakeStart {
  // The message as it is to be sent, without an Authorization header.
  const platform::http::Request& request;
  // The opening request: `request`, without its body when sealing or
  // holding a context; otherwise marked never_acted_on when it goes out on
  // a new network connection, which nothing has signed in. A way marks
  // its other legs that the service refuses in any case the same way, so
  // that a stop may drop them even when they carry the message.
  const platform::http::Request& opening;
  platform::http::Response offer;
  bool https = false;
  bool sealing = false;
};

// Where it ended: the answer that is the result and, when the message went
// sealed, the context that sealed it (null otherwise).
struct HandshakeEnd {
  platform::http::Response answer;
  std::unique_ptr<SealingContext> context;
};

// One way of signing in per connection.
class ConnectionSignIn {
 public:
  virtual ~ConnectionSignIn() = default;
  // Begins the texts of the errors the negotiator makes ("NTLM").
  virtual std::string_view name() const = 0;
  // Whether the handshake always leaves a context to keep with the
  // connection, sealing or not (see above).
  virtual bool holds_context() const { return false; }
  // Runs the legs after the opening 401 on `connection`. A handshake that
  // ends early (the service offers nothing this way answers) returns that
  // answer without a context.
  virtual platform::Result<HandshakeEnd> Handshake(platform::http::Connection& connection,
                                                   HandshakeStart start) = 0;
};

class SessionNegotiator {
 public:
  // `connections` must outlive the negotiator. With `seal_http`, messages to
  // http URLs are sealed.
  SessionNegotiator(platform::http::ConnectionPool* connections,
                    std::unique_ptr<ConnectionSignIn> way, bool seal_http);
  SessionNegotiator(const SessionNegotiator&) = delete;
  SessionNegotiator& operator=(const SessionNegotiator&) = delete;

  platform::Result<platform::http::Response> RoundTrip(const platform::http::Request& request);

 private:
  // The message sealed under the connection's context (or plain, when not
  // sealing); sets `*forgotten` on a 401.
  platform::Result<platform::http::Response> sendSealed(platform::http::Connection& connection,
                                                        const platform::http::Request& request,
                                                        bool sealing, bool* forgotten);
  // The opening request and, on a 401, the way's handshake.
  platform::Result<platform::http::Response> authenticate(
      platform::http::Connection& connection, const platform::http::Request& request, bool https,
      bool sealing);
  // The answer on a sealing connection (see above).
  platform::Result<platform::http::Response> answer(platform::http::Response response,
                                                    platform::http::Connection& connection,
                                                    SealingContext& context);
  platform::Result<platform::http::Response> readAnswer(platform::http::Response response,
                                                        SealingContext& context, bool* broken);
  platform::Result<platform::http::Response> unsealed(platform::http::Response response,
                                                      SealingContext& context);
  platform::Status error(std::string_view text) const;

  platform::http::ConnectionPool* connections_;
  std::unique_ptr<ConnectionSignIn> way_;
  bool seal_http_;
};

// What ways share with the negotiator.

// `request` with its Authorization header removed, and `authorization` in
// its place when that is not empty.
platform::http::Request WithAuthorization(const platform::http::Request& request,
                                          const std::string& authorization);

// `request` with its body replaced by its message sealed under `context`,
// framed in `*body` (which must outlive the request).
platform::Result<platform::http::Request> SealedRequest(const platform::http::Request& request,
                                                        SealingContext& context,
                                                        std::string* body);

// ", offering Negotiate, Kerberos": the schemes of an answer's
// WWW-Authenticate values, without their tokens, for a trace; empty when it
// has none.
std::string OfferedSchemesText(const platform::http::Response& response);

bool IsHttps(std::string_view url);

// The host of an http(s) URL as written in it ("[::1]" keeps its brackets).
std::string_view UrlHost(std::string_view url);

}  // namespace remoteshell::session

#endif  // REMOTESHELL_SESSION_NEGOTIATOR_H_
