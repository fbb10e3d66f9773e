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
  bool noencryption = false;  // with ntlm over http: plain SOAP
  bool encoded = false;
  int64_t port = 0;
  bool https = false;
  bool insecure = false;
  std::string cacert;
  std::string cert;  // client certificate file of certificate sign-in
  std::string key;   // its private key file
  bool gencert = false;
  std::string certsize;
  std::string timeout;
  std::string deadline;
  bool version = false;
  std::vector<std::string> arguments;  // left after the options
};

struct ParsedOptions {
  // kHelp and kError: the parser has written its line and the listing to
  // the error stream, and `options` is not meaningful.
  platform::flags::ParseOutcome outcome = platform::flags::ParseOutcome::kOk;
  Options options;
};

// program is shown in the listing's "Usage of PROGRAM:" line.
ParsedOptions ParseOptions(std::string program, const std::vector<std::string>& arguments,
                           std::string usernameDefault, std::string passwordDefault,
                           std::FILE* errors);

}  // namespace tarvik

#endif  // TARVIK_OPTIONS_H_
