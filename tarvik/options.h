// The command line of tarvik: the option table and its parse.
//
// The user name and password defaults come in already settled from the
// build fallbacks and the environment (see credentials.h); the password's
// default never appears in the usage listing. Parsing stops at the first
// argument that is not an option; what follows stays in `arguments`, the
// first of them being the command line to run.
//
// Thread safety: ParseOptions keeps no state.
#ifndef TARVIK_OPTIONS_H_
#define TARVIK_OPTIONS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/flags/flags.h"

namespace tarvik {

struct Options {
  std::string hostname;
  std::string username;
  std::string password;
  bool ntlm = false;
  bool noencryption = false;  // with ntlm or kerberos over http: plain SOAP
  bool kerberos = false;
  std::string spn;             // with kerberos: the service principal
  bool delegate = false;       // with kerberos: forward the ticket-granting ticket
  bool encoded = false;
  int64_t port = 0;  // with -https and no -port given: 5986
  bool https = false;
  bool insecure = false;
  std::string cacert;
  std::string cert;  // client certificate file of certificate sign-in
  std::string key;   // its private key file
  bool gencert = false;
  std::string certsize;
  std::string timeout;
  std::string deadline;
  int64_t failstatus = 1;  // the status of tarvik's own failures
  std::string trace;       // file of the exchange's trace, "-" standard error; empty: none
  int64_t codepage = 0;
  std::vector<std::string> env;  // NAME=VALUE, as given, in order
  std::string workdir;
  bool ps = false;  // the command is a PowerShell script
  bool version = false;
  std::vector<std::string> arguments;  // left after the options
};

struct ParsedOptions {
  // kHelp and kError: the parser has written its line and the listing to
  // the error stream, and `options` is not meaningful.
  platform::flags::ParseOutcome outcome = platform::flags::ParseOutcome::kOk;
  Options options;
  // Where the -password values were found in the arguments, whatever the
  // outcome.
  std::vector<platform::flags::ValuePlace> secret_places;
};

// program is shown in the listing's "Usage of PROGRAM:" line.
ParsedOptions ParseOptions(std::string program, const std::vector<std::string>& arguments,
                           std::string username_default, std::string password_default,
                           std::FILE* errors);

}  // namespace tarvik

#endif  // TARVIK_OPTIONS_H_
