#include "remoteshell/kerberos/security_context.h"

#include <gssapi/gssapi_ext.h>

#include <cstring>

#include "remoteshell/kerberos/gss_status.h"
#include "remoteshell/session/encrypted_body.h"

namespace remoteshell::kerberos {
namespace {

using platform::Result;
using platform::Status;

constexpr OM_uint32 kWanted = GSS_C_MUTUAL_FLAG | GSS_C_CONF_FLAG | GSS_C_INTEG_FLAG |
                              GSS_C_SEQUENCE_FLAG | GSS_C_REPLAY_FLAG;

// Owns a buffer the library allocated.
struct OwnedBuffer {
  gss_buffer_desc buffer = GSS_C_EMPTY_BUFFER;
  ~OwnedBuffer() {
    OM_uint32 minor = 0;
    if (buffer.value != nullptr) gss_release_buffer(&minor, &buffer);
  }
};

}  // namespace

std::string_view SchemeName(Scheme scheme) {
  return scheme == Scheme::kNegotiate ? "Negotiate" : "Kerberos";
}

std::string_view SchemeProtocol(Scheme scheme) {
  return scheme == Scheme::kNegotiate ? session::kSpnegoProtocol : session::kKerberosProtocol;
}

Result<std::unique_ptr<SecurityContext>> SecurityContext::Initiate(const ContextRequest& request,
                                                                   std::string* token) {
  std::unique_ptr<SecurityContext> context(new SecurityContext(request));
  RETURN_IF_ERROR(context->step("", token));
  if (token->empty()) {
    return Status::Errorf("Kerberos: the library made no token for %s",
                          request.service->text().c_str());
  }
  return context;
}

Result<std::unique_ptr<SecurityContext>> SecurityContext::Import(std::string_view exported,
                                                                 Scheme scheme) {
  ContextRequest request;
  request.scheme = scheme;
  std::unique_ptr<SecurityContext> context(new SecurityContext(request));
  OM_uint32 minor = 0;
  gss_buffer_desc buffer{exported.size(), const_cast<char*>(exported.data())};
  const OM_uint32 major = gss_import_sec_context(&minor, &buffer, &context->handle_);
  if (GSS_ERROR(major)) return Status::Error("Kerberos: " + LibraryText(major, minor));
  context->complete_ = true;
  context->flags_ = kWanted;
  RETURN_IF_ERROR(context->measure());
  return context;
}

SecurityContext::~SecurityContext() {
  OM_uint32 minor = 0;
  if (handle_ != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &handle_, GSS_C_NO_BUFFER);
}

Status SecurityContext::step(std::string_view input, std::string* output) {
  const bool first = input.empty();
  gss_channel_bindings_struct bindings{};
  bindings.application_data.length = request_.channel_bindings.size();
  bindings.application_data.value = request_.channel_bindings.data();
  OM_uint32 wanted = kWanted;
  if (request_.delegate) wanted |= GSS_C_DELEG_FLAG;
  gss_buffer_desc in{input.size(), const_cast<char*>(input.data())};
  OwnedBuffer out;
  OM_uint32 minor = 0;
  OM_uint32 flags = 0;
  const OM_uint32 major = gss_init_sec_context(
      &minor, request_.credentials->handle(), &handle_, request_.service->name(),
      request_.scheme == Scheme::kNegotiate ? SpnegoMechanism() : KerberosMechanism(), wanted, 0,
      request_.channel_bindings.empty() ? GSS_C_NO_CHANNEL_BINDINGS : &bindings,
      first ? GSS_C_NO_BUFFER : &in, nullptr, &out.buffer, &flags, nullptr);
  if (GSS_ERROR(major)) {
    OM_uint32 cause_major = major, cause_minor = minor;
    if (first && request_.scheme == Scheme::kNegotiate) probeKerberos(&cause_major, &cause_minor);
    return SignInError(first ? Step::kInitiate : Step::kComplete, cause_major, cause_minor,
                       request_.credentials->principal(), request_.service->text());
  }
  output->assign(static_cast<const char*>(out.buffer.value), out.buffer.length);
  flags_ = flags;
  complete_ = major == GSS_S_COMPLETE;
  if (complete_) return measure();
  return platform::OkStatus();
}

void SecurityContext::probeKerberos(OM_uint32* major, OM_uint32* minor) const {
  gss_ctx_id_t probe = GSS_C_NO_CONTEXT;
  OwnedBuffer out;
  OM_uint32 probe_minor = 0;
  const OM_uint32 probe_major = gss_init_sec_context(
      &probe_minor, request_.credentials->handle(), &probe, request_.service->name(),
      KerberosMechanism(), kWanted, 0, GSS_C_NO_CHANNEL_BINDINGS, GSS_C_NO_BUFFER, nullptr,
      &out.buffer, nullptr, nullptr);
  OM_uint32 ignored = 0;
  if (probe != GSS_C_NO_CONTEXT) gss_delete_sec_context(&ignored, &probe, GSS_C_NO_BUFFER);
  if (GSS_ERROR(probe_major)) {
    *major = probe_major;
    *minor = probe_minor;
  }
}

Status SecurityContext::Complete(std::string_view token) {
  const std::string service = request_.service ? request_.service->text() : "the service";
  if (complete_) {
    return Status::Errorf("Kerberos: the context with %s is already complete", service.c_str());
  }
  if (token.empty()) {
    return Status::Errorf(
        "Kerberos: mutual authentication with %s failed: the service sent no token",
        service.c_str());
  }
  std::string more;
  RETURN_IF_ERROR(step(token, &more));
  if (!complete_) {
    return Status::Errorf(
        "Kerberos: mutual authentication with %s failed: the service's token does not complete "
        "the context",
        service.c_str());
  }
  if ((flags_ & GSS_C_MUTUAL_FLAG) == 0) {
    return Status::Errorf(
        "Kerberos: mutual authentication with %s failed: the service did not prove itself",
        service.c_str());
  }
  return platform::OkStatus();
}

Status SecurityContext::measure() {
  OM_uint32 minor = 0;
  gss_iov_buffer_desc iov[3] = {};
  iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER;
  iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
  iov[2].type = GSS_IOV_BUFFER_TYPE_PADDING;
  const OM_uint32 major =
      gss_wrap_iov_length(&minor, handle_, 1, GSS_C_QOP_DEFAULT, nullptr, iov, 3);
  if (GSS_ERROR(major)) return Status::Error("Kerberos: cannot seal: " + LibraryText(major, minor));
  header_size_ = iov[0].buffer.length;
  return platform::OkStatus();
}

Status SecurityContext::Seal(char* data, size_t size, char* signature) {
  if (!complete_) return Status::Error("Kerberos: sealing before the context is complete");
  if ((flags_ & GSS_C_CONF_FLAG) == 0) {
    return Status::Error("Kerberos: the context does not offer encryption");
  }
  OM_uint32 minor = 0;
  gss_iov_buffer_desc iov[3] = {};
  iov[0].type = GSS_IOV_BUFFER_TYPE_HEADER;
  iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
  iov[1].buffer.length = size;
  iov[2].type = GSS_IOV_BUFFER_TYPE_PADDING;
  OM_uint32 major = gss_wrap_iov_length(&minor, handle_, 1, GSS_C_QOP_DEFAULT, nullptr, iov, 3);
  if (GSS_ERROR(major)) return Status::Error("Kerberos: cannot seal: " + LibraryText(major, minor));
  if (iov[2].buffer.length != 0 || iov[0].buffer.length != header_size_) {
    // The framing has no room for padding: the plaintext length is the
    // sealed data's.
    return Status::Error("Kerberos: the negotiated cipher pads messages, which WinRM cannot carry");
  }
  iov[0].buffer.value = signature;
  iov[1].buffer.value = data;
  int sealed = 0;
  major = gss_wrap_iov(&minor, handle_, 1, GSS_C_QOP_DEFAULT, &sealed, iov, 3);
  if (GSS_ERROR(major)) return Status::Error("Kerberos: cannot seal: " + LibraryText(major, minor));
  if (sealed == 0) return Status::Error("Kerberos: the library did not encrypt the message");
  return platform::OkStatus();
}

Status SecurityContext::Unseal(std::string_view signature, char* data, size_t size) {
  if (!complete_) return Status::Error("Kerberos: unsealing before the context is complete");
  // Header and data together are one token, unwrapped in place wherever
  // the library puts the plaintext; the header moves to scratch space of
  // its own when it does not lie right before the data.
  std::string copy;
  char* token = const_cast<char*>(signature.data());
  if (token + signature.size() != data) {
    copy.reserve(signature.size() + size);
    copy.append(signature).append(data, size);
    token = copy.data();
  }
  gss_iov_buffer_desc iov[2] = {};
  iov[0].type = GSS_IOV_BUFFER_TYPE_STREAM;
  iov[0].buffer.length = signature.size() + size;
  iov[0].buffer.value = token;
  iov[1].type = GSS_IOV_BUFFER_TYPE_DATA;
  OM_uint32 minor = 0;
  int sealed = 0;
  const OM_uint32 major = gss_unwrap_iov(&minor, handle_, &sealed, nullptr, iov, 2);
  if (major != GSS_S_COMPLETE) return Status::Error(LibraryText(major, minor));
  if (sealed == 0) return Status::Error("it was not encrypted");
  const char* plain = static_cast<const char*>(iov[1].buffer.value);
  if (iov[1].buffer.length != size) {
    return Status::Errorf("%zu bytes unsealed where the framing gives %zu",
                          static_cast<size_t>(iov[1].buffer.length), size);
  }
  if (plain < token || plain + size > token + signature.size() + size) {
    return Status::Error("the library put the message outside the token");
  }
  std::memmove(data, plain, size);
  return platform::OkStatus();
}

Result<std::string> SecurityContext::SealBody(std::string_view message) {
  session::EncryptedBody framed = session::FrameEncrypted(message, header_size_, protocol());
  RETURN_IF_ERROR(Seal(framed.bytes.data() + framed.message_offset, framed.message_size,
                       framed.bytes.data() + framed.signature_offset));
  return std::move(framed.bytes);
}

Status SecurityContext::UnsealBody(std::string* body, std::string* original_type) {
  Result<session::SealedParts> parts = session::ParseEncrypted(*body, session::kAnySignatureSize);
  if (!parts.ok()) {
    return Status::Error("Kerberos: a sealed answer with broken framing: " + parts.message());
  }
  Status unsealed =
      Unseal(parts->signature, body->data() + parts->message_offset, parts->message_size);
  if (!unsealed.ok()) {
    return Status::Error("Kerberos: a sealed answer that does not verify: " + unsealed.message());
  }
  if (original_type != nullptr) *original_type = parts->original_type;
  body->erase(0, parts->message_offset);
  body->resize(parts->message_size);
  return platform::OkStatus();
}

Result<std::string> SecurityContext::Export() {
  OM_uint32 minor = 0;
  OwnedBuffer out;
  const OM_uint32 major = gss_export_sec_context(&minor, &handle_, &out.buffer);
  if (GSS_ERROR(major)) return Status::Error("Kerberos: " + LibraryText(major, minor));
  complete_ = false;
  return std::string(static_cast<const char*>(out.buffer.value), out.buffer.length);
}

}  // namespace remoteshell::kerberos
