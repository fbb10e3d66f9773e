// The Kerberos credentials of one run, and the service principal it signs
// in to.
//
// Credentials come from the default credential cache (KRB5CCNAME, filled by
// kinit) or the client keytab the library finds, for the default principal
// or, when a user name is given, for that principal (picked from a cache
// collection). With a password a ticket is got for the user name with it,
// into a memory cache of this run's own: the user's cache is never written.
// They are acquired for Kerberos and for SPNEGO alike, since SPNEGO ignores
// credentials acquired for the Kerberos mechanism alone and would fall back
// to the default cache.
//
// A service principal is "service/host[:port][@REALM]" as given (-spn), or
// by default the host-based name "HTTP@host", host as given: no DNS look-up
// is done here (the library's krb5.conf decides about canonicalisation).
//
// Thread safety: both are read-only once made and may be used from several
// threads at once.
#ifndef REMOTESHELL_KERBEROS_CREDENTIALS_H_
#define REMOTESHELL_KERBEROS_CREDENTIALS_H_

#include <gssapi/gssapi.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace remoteshell::kerberos {

// The mechanisms credentials are acquired for: Kerberos and SPNEGO.
gss_OID_set SignInMechanisms();
gss_OID KerberosMechanism();
gss_OID SpnegoMechanism();

class Credentials {
 public:
  // `username` empty: the default principal; `password` empty: from the
  // cache or keytab. A password needs a user name. "DOMAIN\user" is refused
  // with the form expected.
  static platform::Result<std::unique_ptr<Credentials>> Acquire(std::string_view username,
                                                                std::string_view password);

  Credentials(const Credentials&) = delete;
  Credentials& operator=(const Credentials&) = delete;
  ~Credentials();

  gss_cred_id_t handle() const { return handle_; }
  // The user principal for messages, or "the default principal".
  const std::string& principal() const { return principal_; }

 private:
  Credentials(gss_cred_id_t handle, std::string principal)
      : handle_(handle), principal_(std::move(principal)) {}
  gss_cred_id_t handle_;
  std::string principal_;
};

class ServiceName {
 public:
  // From -spn (`spn`, may be empty) and -hostname.
  static platform::Result<std::unique_ptr<ServiceName>> New(std::string_view spn,
                                                            std::string_view hostname);

  ServiceName(const ServiceName&) = delete;
  ServiceName& operator=(const ServiceName&) = delete;
  ~ServiceName();

  gss_name_t name() const { return name_; }
  // "HTTP/host" for the default, else the -spn text.
  const std::string& text() const { return text_; }

 private:
  ServiceName(gss_name_t name, std::string text) : name_(name), text_(std::move(text)) {}
  gss_name_t name_;
  std::string text_;
};

}  // namespace remoteshell::kerberos

#endif  // REMOTESHELL_KERBEROS_CREDENTIALS_H_
