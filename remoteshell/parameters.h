// Parameters: protocol settings that go into every message header, and two
// hooks for the HTTP layer.
//
// DefaultParameters() is the one shared object of the program; the front end
// builds its client from it. A client holds its own copy, so later changes
// do not reach it. Nothing changes it once tasks run.
#ifndef REMOTESHELL_PARAMETERS_H_
#define REMOTESHELL_PARAMETERS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/http.h"
#include "platform/status/status.h"
#include "platform/trace/trace.h"

namespace remoteshell {

class Transporter;

// Makes the transporter a client uses instead of the default one.
using TransportDecoratorFunc = std::function<std::unique_ptr<Transporter>()>;

// Opens a connection for the transport (platform/http/http.h).
using DialFunc = platform::http::DialFunc;

// One variable of the remote shell's starting environment.
struct EnvironmentVariable {
  std::string name;
  std::string value;
};

// How the remote shell starts: what the Create request asks of the service.
// The defaults ask for nothing beyond the UTF-8 code page.
struct ShellSettings {
  int64_t codepage = 65001;  // the console code page of the shell's programs
  std::vector<EnvironmentVariable> environment;  // in the order given
  std::string working_directory;                 // empty: the service's default
};

struct Parameters {
  std::string Timeout;       // WS-Management operation timeout, e.g. "PT60S"
  std::string Locale;        // e.g. "en-US"
  int64_t EnvelopeSize = 0;  // max envelope bytes; input chunk = this - 1000
  TransportDecoratorFunc TransportDecorator;  // empty: the default transporter
  DialFunc Dial;                              // empty: the default dialer
  ShellSettings shell;                        // read by the Create request only
  // Where the exchange with the service is traced (-trace); null: nowhere.
  std::shared_ptr<platform::Trace> trace;
};

Parameters NewParameters(std::string timeout, std::string locale, int64_t envelope_size);

// "PT60S", "en-US", 153600, no decorator, no dial function, default shell
// settings.
Parameters& DefaultParameters();

}  // namespace remoteshell

#endif  // REMOTESHELL_PARAMETERS_H_
