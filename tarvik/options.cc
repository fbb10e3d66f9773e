#include "tarvik/options.h"

#include <utility>

namespace tarvik {

ParsedOptions ParseOptions(std::string program, const std::vector<std::string>& arguments,
                           std::string username_default, std::string password_default,
                           std::FILE* errors) {
  platform::flags::FlagSet flags(std::move(program));
  std::string* hostname = flags.String("hostname", "localhost", "winrm host");
  std::string* username = flags.String("username", std::move(username_default),
                                       "winrm admin username (env: WINRM_USERNAME)");
  std::string* password = flags.Secret("password", std::move(password_default),
                                       "winrm admin password (env: WINRM_PASSWORD)");
  bool* ntlm = flags.Bool("ntlm", false, "use use ntlm auth");
  bool* kerberos =
      flags.Bool("kerberos", false, "use Kerberos (the ticket cache, or -username and -password)");
  std::string* spn = flags.String(
      "spn", "", "Kerberos service principal as service/host[:port]; empty: HTTP/ and -hostname");
  bool* delegate =
      flags.Bool("delegate", false, "let the host use your Kerberos ticket to reach further hosts");
  bool* noencryption =
      flags.Bool("noencryption", false, "send SOAP unencrypted under -ntlm over http");
  bool* encoded = flags.Bool("encoded", false, "use base64 encoded password");
  int64_t* port = flags.Int("port", 5985, "winrm port");
  bool* https = flags.Bool("https", false, "use https");
  bool* insecure = flags.Bool("insecure", false, "skip SSL validation");
  std::string* cacert = flags.String("cacert", "", "CA certificate to use");
  std::string* cert = flags.String(
      "cert", "", "client certificate file (PEM) for sign-in over -https, as -gencert writes it");
  std::string* key = flags.String("key", "", "private key file (PEM) of -cert");
  bool* gencert = flags.Bool("gencert", false,
                             "Generate x509 client certificate to use with secure connections");
  std::string* certsize = flags.String(
      "certsize", "", "Priv RSA key between 512, 1024, 2048, 4096. Default :2048");
  std::string* timeout = flags.String("timeout", "0s", "connection timeout");
  std::string* deadline =
      flags.String("deadline", "0s", "time limit for the whole run; 0s means none");
  bool* version = flags.Bool("version", false, "print version and exit");
  int64_t* failstatus = flags.Int(
      "failstatus", 1,
      "exit status for tarvik's own failures, to tell them from the command's");
  int64_t* codepage = flags.Int("codepage", 65001, "code page of the remote shell");
  std::vector<std::string>* env =
      flags.Strings("env", "NAME=VALUE for the remote shell's environment (may be repeated)");
  std::string* workdir = flags.String("workdir", "", "working directory of the remote shell");
  bool* ps =
      flags.Bool("ps", false, "run the command as a PowerShell script; its error records as text");
  std::string* trace = flags.String(
      "trace", "",
      "write a trace of the exchange with the service to this file (\"-\" for standard error)");

  platform::flags::ParseResult parsed = flags.Parse(arguments, errors);
  ParsedOptions result;
  result.outcome = parsed.outcome;
  result.secret_places = std::move(parsed.secret_places);
  if (parsed.outcome != platform::flags::ParseOutcome::kOk) return result;

  Options& options = result.options;
  options.hostname = *hostname;
  options.username = *username;
  options.password = *password;
  options.ntlm = *ntlm;
  options.kerberos = *kerberos;
  options.spn = *spn;
  options.delegate = *delegate;
  options.noencryption = *noencryption;
  options.encoded = *encoded;
  // The usual HTTPS port, unless a port is given.
  options.port = *https && !flags.WasSet("port") ? 5986 : *port;
  options.https = *https;
  options.insecure = *insecure;
  options.cacert = *cacert;
  options.cert = *cert;
  options.key = *key;
  options.gencert = *gencert;
  options.certsize = *certsize;
  options.timeout = *timeout;
  options.deadline = *deadline;
  options.failstatus = *failstatus;
  options.trace = *trace;
  options.codepage = *codepage;
  options.env = std::move(*env);
  options.workdir = *workdir;
  options.ps = *ps;
  options.version = *version;
  options.arguments = std::move(parsed.arguments);
  return result;
}

}  // namespace tarvik
