// How long the transport waits for the response head of one request, and
// the xs:duration texts that operation timeouts are written in.
//
// The service may hold a request (a Receive, until output is available or
// its operation timeout expires), so the wait is that hold time plus the
// endpoint's timeout. Zero (no limit) stays zero.
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_HTTP_TIMEOUT_H_
#define REMOTESHELL_HTTP_TIMEOUT_H_

#include <chrono>
#include <optional>
#include <string_view>

namespace remoteshell {

std::chrono::nanoseconds HeaderTimeoutFor(std::chrono::nanoseconds hold_time,
                                          std::chrono::nanoseconds endpoint_timeout);

// An xs:duration such as "PT60S", "PT1.5S", "PT1M", "P1DT2H"; nullopt when
// it does not parse or is negative. Years count 365 days and months 30.
std::optional<std::chrono::nanoseconds> ParseXsDuration(std::string_view text);

}  // namespace remoteshell

#endif  // REMOTESHELL_HTTP_TIMEOUT_H_
