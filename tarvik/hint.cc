#include "tarvik/hint.h"

#include <cerrno>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/unicode/unicode.h"
#include "remoteshell/client_request.h"

namespace tarvik {
namespace {

using platform::ErrorKind;
using platform::http::ConnectFailure;
using platform::http::TlsFailure;
using remoteshell::AnswerFacts;
using Way = remoteshell::SignIn::Way;

constexpr char kCertificateRefused[] =
    "the host did not accept the client certificate; it needs certificate sign-in "
    "enabled (Auth/Certificate), the certificate's issuer among its trusted roots, and a "
    "mapping of the issuer's thumbprint and the certificate's UPN to a local account";

constexpr char kStockPorts[] = "the stock ports are 5985 for http and 5986 for https";

// Whether the port is the other scheme's stock port.
bool portMixedUp(const HintSetting& setting) {
  return (setting.https && setting.port == 5985) || (!setting.https && setting.port == 5986);
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ", ";
    text += item;
  }
  return text;
}

// The schemes of the answer's WWW-Authenticate values, each once, in the
// order offered.
std::vector<std::string> offeredSchemes(const AnswerFacts& answer) {
  std::vector<std::string> schemes;
  for (const std::string& value : answer.authenticate) {
    platform::http::AddOfferedSchemes(value, &schemes);
  }
  return schemes;
}

bool offers(const std::vector<std::string>& schemes, std::string_view scheme) {
  for (const std::string& offered : schemes) {
    if (platform::unicode::EqualFoldAscii(offered, scheme)) return true;
  }
  return false;
}

std::string offerText(const std::vector<std::string>& schemes) {
  return schemes.empty() ? "it offers no scheme" : "it offers " + joined(schemes);
}

// The way to sign in that the schemes call for, as an option.
std::string suggestedWay(const std::vector<std::string>& schemes) {
  if (offers(schemes, "Negotiate") || offers(schemes, "NTLM")) return ": try -ntlm";
  if (offers(schemes, "Kerberos")) return ": try -kerberos";
  if (offers(schemes, "Basic")) return ": try without -ntlm or -kerberos";
  return "";
}

std::string refusedLogon(const std::string& scheme, const HintSetting& setting) {
  if (!setting.credentials) {
    return "the service refused " + scheme +
           " without a user name and password: give -username and -password, or set "
           "WINRM_USERNAME and WINRM_PASSWORD";
  }
  if (scheme == "NTLM" && setting.https) {
    return "the service refused the NTLM logon of " + setting.username +
           " (wrong password, an account it does not accept, or a machine in between that "
           "ends TLS and breaks the logon's binding to the service's certificate)";
  }
  return "the service refused the " + scheme + " logon of " + setting.username +
         " (wrong password, or an account it does not accept)";
}

std::string signInHint(const AnswerFacts& answer, const HintSetting& setting) {
  const std::vector<std::string> schemes = offeredSchemes(answer);
  switch (setting.way) {
    case Way::kBasic:
      if (offers(schemes, "Basic") || schemes.empty()) return refusedLogon("Basic", setting);
      return "the service refused Basic; " + offerText(schemes) + suggestedWay(schemes);
    case Way::kNtlm:
      if (offers(schemes, "Negotiate") || offers(schemes, "NTLM")) {
        return refusedLogon("NTLM", setting);
      }
      if (setting.https && offers(schemes, "Basic")) return refusedLogon("Basic", setting);
      if (offers(schemes, "Basic")) {
        return "the service offers only Basic, and -ntlm sends no password in clear over "
               "plain http, so no credentials were sent: leave out -ntlm, or use -https";
      }
      return "the service refused NTLM; " + offerText(schemes) + suggestedWay(schemes);
    case Way::kKerberos:
      if (offers(schemes, "Negotiate") || offers(schemes, "Kerberos")) {
        return "the service refused the Kerberos sign-in (a ticket for another service "
               "principal, or an account it does not accept; -spn names the principal)";
      }
      return "the service refused Kerberos; " + offerText(schemes) + suggestedWay(schemes);
    case Way::kCertificate:
      return kCertificateRefused;
  }
  return "";
}

std::string certificateText(const TlsFailure& tls) {
  if (tls.subject.empty()) return "the service's certificate";
  std::string text = "the service's certificate (" + tls.subject;
  if (!tls.issuer.empty() && tls.issuer != tls.subject) text += ", issued by " + tls.issuer;
  if (!tls.issuer.empty() && tls.issuer == tls.subject) text += ", self-signed";
  return text + ")";
}

std::string tlsHint(const TlsFailure& tls, const HintSetting& setting) {
  const std::string certificate = certificateText(tls);
  switch (tls.what) {
    case TlsFailure::What::kUntrusted:
      if (setting.cacert) {
        return certificate +
               " is not issued by an authority of -cacert: give the one that issued it, or "
               "-insecure to skip verification";
      }
      return certificate +
             " is not issued by an authority this system trusts: give the one that issued it "
             "with -cacert FILE, or -insecure to skip verification";
    case TlsFailure::What::kNameMismatch:
      return "the service's certificate is not for " + tls.checked_name +
             (tls.names.empty() ? std::string(": it names no host")
                                : ": it names " + joined(tls.names)) +
             "; give one of its names as -hostname, or -insecure to skip verification";
    case TlsFailure::What::kExpired:
      return certificate + " expired" +
             (tls.not_after.empty() ? std::string() : " on " + tls.not_after) +
             ": the host needs a new one (or check this machine's clock); -insecure skips "
             "verification";
    case TlsFailure::What::kNotYetValid:
      return certificate + " is not valid before" +
             (tls.not_before.empty() ? std::string() : " " + tls.not_before) +
             ": check this machine's clock and the host's; -insecure skips verification";
    case TlsFailure::What::kOther:
      return certificate + " did not verify (" + tls.reason +
             "); -cacert names the authorities to trust, -insecure skips verification";
    case TlsFailure::What::kHandshake:
      break;
  }
  std::string text = "the TLS handshake with " + setting.host + " port " +
                     std::to_string(setting.port) + " failed: does it serve https there?";
  if (portMixedUp(setting)) text += " (" + std::string(kStockPorts) + ")";
  return text;
}

std::string connectHint(const ConnectFailure& connect, const HintSetting& setting) {
  if (connect.name_not_found) {
    return "the name " + connect.host + " was not found: check -hostname";
  }
  const std::string where = connect.host + " port " + connect.port;
  std::string text;
  if (connect.system_error == EHOSTUNREACH || connect.system_error == ENETUNREACH) {
    text = "there is no route to " + where + ": check -hostname and the network";
  } else {
    text = "nothing accepted a connection at " + where +
           ": is the WinRM service listening there (and not behind a firewall)?";
  }
  if (portMixedUp(setting)) {
    text += std::string(" With ") + (setting.https ? "-https" : "plain http") + " on " +
            std::to_string(setting.port) + ": " + kStockPorts;
  }
  return text;
}

// Cuts `hint` to kMaxHintSize bytes, on a character's boundary.
std::string bounded(std::string hint) {
  if (hint.size() <= kMaxHintSize) return hint;
  size_t cut = kMaxHintSize - 3;
  while (cut > 0 && (static_cast<unsigned char>(hint[cut]) & 0xC0) == 0x80) --cut;
  hint.resize(cut);
  return hint + "...";
}

// Whether the service refused the sign-in: a 401, or the access-denied fault.
bool signInRefused(const platform::Status& failure) {
  if (failure.kind() == ErrorKind::kHttpStatus && failure.code() == 401) return true;
  if (failure.kind() != ErrorKind::kSoapFault) return false;
  const std::string codes = " " + failure.detail() + " ";
  return codes.find(" AccessDenied ") != std::string::npos;
}

std::optional<std::string> hintText(const platform::Status& failure,
                                    const HintSetting& setting) {
  if (setting.way == Way::kCertificate && signInRefused(failure)) return kCertificateRefused;
  const AnswerFacts* answer = failure.payload<AnswerFacts>();
  switch (failure.kind()) {
    case ErrorKind::kHttpStatus:
      if (answer == nullptr) return std::nullopt;
      if (failure.code() == 401) return signInHint(*answer, setting);
      if (failure.code() == 400 && setting.unsealed) {
        return "the service refused an unencrypted message (400 without SOAP), as hosts do "
               "that demand encryption over http: leave out -noencryption";
      }
      if (answer->content_type.find(remoteshell::soapXML) == std::string::npos) {
        return "the service at " + setting.url + " answered " + std::to_string(failure.code()) +
               " without SOAP: is it a WinRM endpoint (path /wsman, port 5985 for http, 5986 "
               "for https)?";
      }
      return std::nullopt;
    case ErrorKind::kSoapFault:
      if (answer == nullptr || answer->fault.empty()) return std::nullopt;
      return "fault " + answer->fault;
    case ErrorKind::kTlsFailed:
      if (const TlsFailure* tls = failure.payload<TlsFailure>(); tls != nullptr) {
        return tlsHint(*tls, setting);
      }
      return std::nullopt;
    case ErrorKind::kConnectFailed:
      if (const ConnectFailure* connect = failure.payload<ConnectFailure>(); connect != nullptr) {
        return connectHint(*connect, setting);
      }
      return std::nullopt;
    case ErrorKind::kConnectionLost:
      // A TLS listener drops a plain request unanswered.
      if (!setting.https && setting.port == 5986) {
        return "the service at " + setting.host +
               " port 5986 closed the connection without answering; " + kStockPorts +
               ": try -https";
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<std::string> HintFor(const platform::Status& failure, const HintSetting& setting) {
  std::optional<std::string> text = hintText(failure, setting);
  if (!text) return std::nullopt;
  return bounded("hint: " + *text);
}

}  // namespace tarvik
