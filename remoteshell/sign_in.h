// SignIn: who signs in to the service and in which way, given to the
// transporter once, when it is prepared (Transporter::Transport), together
// with the endpoint.
//
// The way decides what the transport does with the credentials:
//   - kBasic: every request carries them in a Basic Authorization header,
//     encoded once when the transport is prepared.
//   - kNtlm: a handshake on each new network connection
//     (session/negotiator.h, ntlm/negotiator.h) and, over plain HTTP with
//     `seal_http`, every message sealed in that connection's context.
//   - kCertificate: over HTTPS, the TLS handshake presents the client
//     certificate and proves its key; every request carries the mutual
//     profile (kMutualProfile) as its Authorization header, and the user
//     name and password are not used.
//   - kKerberos: the same course with a Kerberos security context
//     (kerberos/negotiator.h), signed in with `kerberos`: the credentials
//     and service principal the front end got once; the user name and
//     password are not used by the transport.
// A way that holds per connection, as NTLM does, is a
// session::ConnectionSignIn run by the session negotiator; a way that only
// adds to every request (a header, a TLS setting) is set where the
// transport builds its requests and its connection pool
// (client_request.cc, clientRequest::Transport).
//
// Thread safety: a plain value.
#ifndef REMOTESHELL_SIGN_IN_H_
#define REMOTESHELL_SIGN_IN_H_

#include <memory>
#include <string>

namespace remoteshell {

// The Authorization header of every request under certificate sign-in.
inline constexpr char kMutualProfile[] =
    "http://schemas.dmtf.org/wbem/wsman/1/wsman/secprofile/https/mutual";

struct KerberosSignIn;  // kerberos/negotiator.h

struct SignIn {
  enum class Way { kBasic, kNtlm, kCertificate, kKerberos };

  Way way = Way::kBasic;
  std::string username;  // "DOMAIN\user" names a domain for NTLM
  std::string password;
  // Ways that hold per connection, over plain HTTP: seal every message
  // (false: plain SOAP, for services that allow it).
  bool seal_http = true;
  // kCertificate: PEM of the client certificate (then its chain) and of its
  // unencrypted private key, as tarvik/client_certificate.h gives them.
  std::string client_certificate;
  std::string client_key;
  // kKerberos: what it signs in with.
  std::shared_ptr<const KerberosSignIn> kerberos;
};

}  // namespace remoteshell

#endif  // REMOTESHELL_SIGN_IN_H_
