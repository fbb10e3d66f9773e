// SecurityContext: one Kerberos security context with a WinRM service, made
// on one connection, and the sealing of the messages that cross it.
//
// Initiate makes the first token, for the scheme the service offered:
// "Negotiate" (SPNEGO wrapping the Kerberos token) or "Kerberos" (the raw
// token). Mutual authentication is always asked for, delegation of the
// ticket-granting ticket only when wanted; over TLS the context carries
// channel bindings whose application data is "tls-server-end-point:" and
// the hash of the service's certificate. Complete takes the service's
// answering token, which must complete the context: until it has, nothing
// is sealed.
//
// As a session::SealingContext it seals for the session negotiator, in the
// multipart/encrypted body (session/encrypted_body.h) under the scheme's
// protocol: the token header (gss_wrap_iov with no trailer, so the header
// holds it as RFC 4121 rotates it), then the encrypted message, as long as
// the plaintext. Unsealing takes the header by the length its field gives
// and unwraps header and data as one token in place; an answer that does not
// verify, is not encrypted, or is out of sequence is an error.
//
// Thread safety: none; a context belongs to one connection, used by one
// thread at a time.
#ifndef REMOTESHELL_KERBEROS_SECURITY_CONTEXT_H_
#define REMOTESHELL_KERBEROS_SECURITY_CONTEXT_H_

#include <gssapi/gssapi.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/status/status.h"
#include "remoteshell/kerberos/credentials.h"
#include "remoteshell/session/negotiator.h"

namespace remoteshell::kerberos {

enum class Scheme { kNegotiate, kKerberos };

// "Negotiate" or "Kerberos".
std::string_view SchemeName(Scheme scheme);
// The protocol of its sealed bodies.
std::string_view SchemeProtocol(Scheme scheme);

struct ContextRequest {
  const Credentials* credentials = nullptr;
  const ServiceName* service = nullptr;
  Scheme scheme = Scheme::kNegotiate;
  bool delegate = false;
  // Application data of the channel bindings; empty: none.
  std::string channel_bindings;
};

class SecurityContext : public session::SealingContext {
 public:
  // The context and, in `*token`, its first token. The request's
  // credentials and service name must outlive the context.
  static platform::Result<std::unique_ptr<SecurityContext>> Initiate(const ContextRequest& request,
                                                                     std::string* token);
  // A context imported from gss_export_sec_context bytes (tests, fuzzing).
  static platform::Result<std::unique_ptr<SecurityContext>> Import(std::string_view exported,
                                                                   Scheme scheme);

  SecurityContext(const SecurityContext&) = delete;
  SecurityContext& operator=(const SecurityContext&) = delete;
  ~SecurityContext() override;

  // Takes the service's token; fails unless it completes the context with
  // mutual authentication.
  platform::Status Complete(std::string_view token);
  bool complete() const { return complete_; }
  Scheme scheme() const { return request_.scheme; }

  // session::SealingContext, once complete.
  size_t signature_size() const override { return header_size_; }
  platform::Status Seal(char* data, size_t size, char* signature) override;
  platform::Status Unseal(std::string_view signature, char* data, size_t size) override;
  std::string_view protocol() const override { return SchemeProtocol(request_.scheme); }
  bool fixed_signature_size() const override { return false; }

  // The multipart/encrypted body carrying `message` sealed.
  platform::Result<std::string> SealBody(std::string_view message);
  // `*body`, a multipart/encrypted answer, becomes the plain message; its
  // original content type goes to `*original_type` when that is not null.
  platform::Status UnsealBody(std::string* body, std::string* original_type = nullptr);

  // For tests: the exported context (it is unusable afterwards).
  platform::Result<std::string> Export();

 private:
  explicit SecurityContext(ContextRequest request) : request_(std::move(request)) {}
  // One call of gss_init_sec_context with `input` (empty for the first).
  platform::Status step(std::string_view input, std::string* output);
  // The same first step under Kerberos alone, for the cause of a failure
  // under SPNEGO, which renumbers the Kerberos library's codes.
  void probeKerberos(OM_uint32* major, OM_uint32* minor) const;
  // Learns the token header's length once the context is complete.
  platform::Status measure();

  ContextRequest request_;  // its credentials and service name are borrowed
  gss_ctx_id_t handle_ = GSS_C_NO_CONTEXT;
  OM_uint32 flags_ = 0;  // those the context has
  bool complete_ = false;
  size_t header_size_ = 0;
};

}  // namespace remoteshell::kerberos

#endif  // REMOTESHELL_KERBEROS_SECURITY_CONTEXT_H_
