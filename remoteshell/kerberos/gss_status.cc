#include "remoteshell/kerberos/gss_status.h"

#include <krb5/krb5.h>

namespace remoteshell::kerberos {
namespace {

using platform::Status;

// Every message of one kind of status code, joined.
std::string displayStatus(OM_uint32 code, int type) {
  std::string text;
  OM_uint32 context = 0;
  do {
    OM_uint32 minor = 0;
    gss_buffer_desc buffer = GSS_C_EMPTY_BUFFER;
    if (GSS_ERROR(gss_display_status(&minor, code, type, GSS_C_NO_OID, &context, &buffer))) {
      break;
    }
    if (!text.empty()) text += "; ";
    text.append(static_cast<const char*>(buffer.value), buffer.length);
    gss_release_buffer(&minor, &buffer);
  } while (context != 0);
  // One line, whatever the library wrote.
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

bool is(OM_uint32 minor, long code) { return minor == static_cast<OM_uint32>(code); }

}  // namespace

std::string LibraryText(OM_uint32 major, OM_uint32 minor) {
  const std::string mech = minor != 0 ? displayStatus(minor, GSS_C_MECH_CODE) : "";
  // The general failure's text only says to look at the minor one.
  if (GSS_ROUTINE_ERROR(major) == GSS_S_FAILURE && !mech.empty()) return mech;
  std::string text = displayStatus(major, GSS_C_GSS_CODE);
  if (!mech.empty()) text += ": " + mech;
  return text;
}

Status SignInError(Step step, OM_uint32 major, OM_uint32 minor, std::string_view client_name,
                   std::string_view service_name) {
  const std::string library = LibraryText(major, minor);
  const std::string client(client_name);
  const std::string service(service_name);
  const char* c = client.c_str();
  const char* s = service.c_str();
  const char* l = library.c_str();
  if (is(minor, KRB5KRB_AP_ERR_TKT_EXPIRED) || is(minor, KRB5KRB_AP_ERR_TKT_NYV)) {
    return Status::Errorf("Kerberos: the ticket of %s has expired (run kinit): %s", c, l);
  }
  if (is(minor, KRB5KDC_ERR_S_PRINCIPAL_UNKNOWN)) {
    return Status::Errorf(
        "Kerberos: the KDC does not know the service principal %s (give the host's name, not "
        "its address, or -spn): %s",
        s, l);
  }
  if (is(minor, KRB5KDC_ERR_C_PRINCIPAL_UNKNOWN)) {
    return Status::Errorf("Kerberos: the KDC does not know the user %s: %s", c, l);
  }
  if (is(minor, KRB5KRB_AP_ERR_SKEW) || is(minor, KRB5_KDCREP_SKEW)) {
    return Status::Errorf(
        "Kerberos: the clocks of this machine and of the KDC or the host differ too much "
        "(signing in as %s): %s",
        c, l);
  }
  if (is(minor, KRB5KDC_ERR_PREAUTH_FAILED) || is(minor, KRB5KRB_AP_ERR_BAD_INTEGRITY)) {
    return Status::Errorf("Kerberos: wrong password for %s: %s", c, l);
  }
  if (is(minor, KRB5_REALM_UNKNOWN) || is(minor, KRB5_REALM_CANT_RESOLVE)) {
    return Status::Errorf("Kerberos: no KDC is known for the realm of %s (unknown realm): %s", c,
                          l);
  }
  if (is(minor, KRB5_KDC_UNREACH)) {
    return Status::Errorf("Kerberos: no KDC of the realm of %s answers: %s", c, l);
  }
  if (step == Step::kComplete) {
    return Status::Errorf("Kerberos: mutual authentication with %s failed: %s", s, l);
  }
  if (GSS_ROUTINE_ERROR(major) == GSS_S_NO_CRED ||
      GSS_ROUTINE_ERROR(major) == GSS_S_CREDENTIALS_EXPIRED || is(minor, KRB5_FCC_NOFILE) ||
      is(minor, KRB5_CC_NOTFOUND) || is(minor, KRB5_CC_NOSUPP)) {
    return Status::Errorf(
        "Kerberos: no valid ticket for %s (run kinit, or give -username and -password): %s", c,
        l);
  }
  return Status::Errorf("Kerberos: signing in as %s to %s failed: %s", c, s, l);
}

}  // namespace remoteshell::kerberos
