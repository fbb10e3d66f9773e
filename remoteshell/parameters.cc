#include "remoteshell/parameters.h"

#include <utility>

namespace remoteshell {

Parameters NewParameters(std::string timeout, std::string locale, int64_t envelope_size) {
  Parameters params;
  params.Timeout = std::move(timeout);
  params.Locale = std::move(locale);
  params.EnvelopeSize = envelope_size;
  return params;
}

Parameters& DefaultParameters() {
  // Created on first use and not deleted here, so it outlives other statics at exit.
  static Parameters* params = new Parameters(NewParameters("PT60S", "en-US", 153600));
  return *params;
}

}  // namespace remoteshell
