// The Kerberos way of signing in, for the session negotiator
// (session/negotiator.h): a security context per network connection, made
// with tokens of our own in the Authorization header, and kept with the
// connection whether it seals or not (holds_context).
//
// The opening request goes with an empty body and no Authorization; its 401
// lists the schemes. "Negotiate" (SPNEGO) is used when offered, else
// "Kerberos"; a service that offers neither is an error that names what it
// offered. The first token goes with an empty body too; the 200 that
// accepts it carries the service's token, which must complete the context
// (mutual authentication): a 200 without it, or with one that does not
// complete the context, is an error and nothing is sent. Only then does the
// message go, without Authorization: sealed under the new context over
// plain HTTP when sealing, plain otherwise. Over HTTPS the context is bound
// to the certificate of the TLS connection it is made on.
//
// Thread safety: Handshake may run on several connections at once; the
// credentials and the service name are only read.
#ifndef REMOTESHELL_KERBEROS_NEGOTIATOR_H_
#define REMOTESHELL_KERBEROS_NEGOTIATOR_H_

#include <memory>

#include "platform/status/status.h"
#include "remoteshell/kerberos/credentials.h"
#include "remoteshell/session/negotiator.h"

namespace remoteshell {

// What a run signs in with under Kerberos, made once by the front end
// (NewKerberosSignIn) and handed to the transport in its SignIn.
struct KerberosSignIn {
  std::shared_ptr<const kerberos::Credentials> credentials;
  std::shared_ptr<const kerberos::ServiceName> service;
  bool delegate = false;
};

// The credentials (the cache or client keytab, or a ticket got with the
// password) and the service principal (`spn`, else HTTP@hostname). Its
// errors are one line, for the user.
platform::Result<std::shared_ptr<const KerberosSignIn>> NewKerberosSignIn(
    std::string_view username, std::string_view password, std::string_view spn,
    std::string_view hostname, bool delegate);

namespace kerberos {

std::unique_ptr<session::ConnectionSignIn> NewConnectionSignIn(
    std::shared_ptr<const KerberosSignIn> sign_in);

}  // namespace kerberos
}  // namespace remoteshell

#endif  // REMOTESHELL_KERBEROS_NEGOTIATOR_H_
