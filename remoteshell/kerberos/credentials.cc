#include "remoteshell/kerberos/credentials.h"

#include <gssapi/gssapi_ext.h>
#include <gssapi/gssapi_krb5.h>
#include <unistd.h>

#include <atomic>

#include "remoteshell/kerberos/gss_status.h"

namespace remoteshell::kerberos {
namespace {

using platform::Result;
using platform::Status;

gss_OID_desc mechanisms[] = {
    {9, const_cast<char*>("\x2a\x86\x48\x86\xf7\x12\x01\x02\x02")},  // 1.2.840.113554.1.2.2
    {6, const_cast<char*>("\x2b\x06\x01\x05\x05\x02")},              // 1.3.6.1.5.5.2
};
gss_OID_set_desc mechanism_set = {2, mechanisms};
gss_OID_set_desc kerberos_only = {1, mechanisms};

gss_buffer_desc bufferOf(std::string_view text) {
  return gss_buffer_desc{text.size(), const_cast<char*>(text.data())};
}

// A memory cache of this run's own, one per password logon.
std::string memoryCacheName() {
  static std::atomic<int> count{0};
  return "MEMORY:tarvik-" + std::to_string(getpid()) + "-" + std::to_string(++count);
}

// Gets a ticket-granting ticket for `name` with `password` into a memory
// cache of our own and acquires credentials for both mechanisms from it.
// The first step asks for Kerberos alone, so that a failure keeps the
// Kerberos library's own code (SPNEGO renumbers them).
OM_uint32 acquireWithPassword(OM_uint32* minor, gss_name_t name, std::string_view password,
                              gss_cred_id_t* handle) {
  gss_buffer_desc secret = bufferOf(password);
  gss_cred_id_t kerberos = GSS_C_NO_CREDENTIAL;
  OM_uint32 major = gss_acquire_cred_with_password(minor, name, &secret, GSS_C_INDEFINITE,
                                                   &kerberos_only, GSS_C_INITIATE, &kerberos,
                                                   nullptr, nullptr);
  if (GSS_ERROR(major)) return major;
  const std::string cache = memoryCacheName();
  gss_key_value_element_desc element{"ccache", cache.c_str()};
  gss_key_value_set_desc store{1, &element};
  major = gss_store_cred_into(minor, kerberos, GSS_C_INITIATE, KerberosMechanism(), 1, 0, &store,
                              nullptr, nullptr);
  OM_uint32 ignored = 0;
  gss_release_cred(&ignored, &kerberos);
  if (GSS_ERROR(major)) return major;
  return gss_acquire_cred_from(minor, name, GSS_C_INDEFINITE, SignInMechanisms(), GSS_C_INITIATE,
                               &store, handle, nullptr, nullptr);
}

// The name of the default principal the credentials hold, when the library
// can tell it.
std::string defaultPrincipal(gss_cred_id_t handle) {
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  // The library does not free the name it makes for credentials that have
  // expired: their name is asked for only once they are known to be valid.
  OM_uint32 lifetime = 0;
  if (GSS_ERROR(gss_inquire_cred_by_mech(&minor, handle, KerberosMechanism(), nullptr, &lifetime,
                                         nullptr, nullptr)) ||
      lifetime == 0) {
    return "the default principal";
  }
  const OM_uint32 major = gss_inquire_cred_by_mech(&minor, handle, KerberosMechanism(), &name,
                                                   nullptr, nullptr, nullptr);
  if (GSS_ERROR(major) || name == GSS_C_NO_NAME) {
    if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
    return "the default principal";
  }
  gss_buffer_desc text = GSS_C_EMPTY_BUFFER;
  std::string out = "the default principal";
  if (!GSS_ERROR(gss_display_name(&minor, name, &text, nullptr))) {
    out.assign(static_cast<const char*>(text.value), text.length);
    gss_release_buffer(&minor, &text);
  }
  gss_release_name(&minor, &name);
  return out;
}

}  // namespace

gss_OID_set SignInMechanisms() { return &mechanism_set; }
gss_OID KerberosMechanism() { return &mechanisms[0]; }
gss_OID SpnegoMechanism() { return &mechanisms[1]; }

Result<std::unique_ptr<Credentials>> Credentials::Acquire(std::string_view username,
                                                          std::string_view password) {
  if (username.find('\\') != std::string_view::npos) {
    return Status::Errorf(
        "Kerberos: \"%s\" is not a Kerberos name: give the user as user@REALM (e.g. "
        "alice@CORP.EXAMPLE)",
        std::string(username).c_str());
  }
  if (!password.empty() && username.empty()) {
    return Status::Error("Kerberos: a password needs the user's name: give -username user@REALM");
  }
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  if (!username.empty()) {
    gss_buffer_desc text = bufferOf(username);
    const OM_uint32 major = gss_import_name(&minor, &text, GSS_C_NT_USER_NAME, &name);
    if (GSS_ERROR(major)) {
      return Status::Errorf("Kerberos: \"%s\" is not a Kerberos name: %s",
                            std::string(username).c_str(), LibraryText(major, minor).c_str());
    }
  }
  gss_cred_id_t handle = GSS_C_NO_CREDENTIAL;
  OM_uint32 major = 0;
  if (password.empty()) {
    major = gss_acquire_cred(&minor, name, GSS_C_INDEFINITE, SignInMechanisms(), GSS_C_INITIATE,
                             &handle, nullptr, nullptr);
  } else {
    major = acquireWithPassword(&minor, name, password, &handle);
  }
  OM_uint32 ignored = 0;
  if (name != GSS_C_NO_NAME) gss_release_name(&ignored, &name);
  const std::string principal =
      username.empty() ? std::string("the default principal") : std::string(username);
  if (GSS_ERROR(major)) return SignInError(Step::kAcquire, major, minor, principal, "");
  return std::unique_ptr<Credentials>(
      new Credentials(handle, username.empty() ? defaultPrincipal(handle) : principal));
}

Credentials::~Credentials() {
  OM_uint32 minor = 0;
  if (handle_ != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &handle_);
}

Result<std::unique_ptr<ServiceName>> ServiceName::New(std::string_view spn,
                                                      std::string_view hostname) {
  std::string text;
  std::string imported;
  gss_OID type = GSS_C_NT_HOSTBASED_SERVICE;
  if (spn.empty()) {
    imported = "HTTP@" + std::string(hostname);
    text = "HTTP/" + std::string(hostname);
  } else {
    const size_t slash = spn.find('/');
    const size_t at = spn.find('@');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 >= spn.size() ||
        (at != std::string_view::npos && (at < slash + 2 || at + 1 == spn.size()))) {
      return Status::Errorf("-spn %s: give the service principal as service/host[:port][@REALM]",
                            std::string(spn).c_str());
    }
    imported = text = std::string(spn);
    type = GSS_KRB5_NT_PRINCIPAL_NAME;
  }
  OM_uint32 minor = 0;
  gss_name_t name = GSS_C_NO_NAME;
  gss_buffer_desc buffer = bufferOf(imported);
  const OM_uint32 major = gss_import_name(&minor, &buffer, type, &name);
  if (GSS_ERROR(major)) {
    return Status::Errorf("Kerberos: the service principal %s does not parse: %s", text.c_str(),
                          LibraryText(major, minor).c_str());
  }
  return std::unique_ptr<ServiceName>(new ServiceName(name, std::move(text)));
}

ServiceName::~ServiceName() {
  OM_uint32 minor = 0;
  if (name_ != GSS_C_NO_NAME) gss_release_name(&minor, &name_);
}

}  // namespace remoteshell::kerberos
