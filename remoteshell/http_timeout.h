// How long the transport waits for the response head of one request.
//
// The service holds a Receive request until output is available or the
// request's operation timeout expires, so the wait for a Receive is that
// operation timeout plus the endpoint's timeout; every other request waits
// the endpoint's timeout. Zero (no limit) stays zero.
//
// Thread safety: pure functions.
#ifndef REMOTESHELL_HTTP_TIMEOUT_H_
#define REMOTESHELL_HTTP_TIMEOUT_H_

#include <chrono>
#include <optional>
#include <string_view>

namespace remoteshell {

// The action of a shell Receive request.
inline constexpr std::string_view receiveAction =
    "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Receive";

// The action of the Delete of a shell, the last request of a run, and the
// longest it may take, connecting included: a run must end soon once its
// command is done.
inline constexpr std::string_view deleteAction =
    "http://schemas.xmlsoap.org/ws/2004/09/transfer/Delete";
inline constexpr std::chrono::seconds deleteTimeLimit{10};

// `operationTimeout` is the message header's xs:duration; when it does not
// parse, only the endpoint's timeout applies.
std::chrono::nanoseconds headerTimeoutFor(std::string_view action,
                                          std::string_view operationTimeout,
                                          std::chrono::nanoseconds endpointTimeout);

// An xs:duration such as "PT60S", "PT1.5S", "PT1M", "P1DT2H"; nullopt when
// it does not parse or is negative. Years count 365 days and months 30.
std::optional<std::chrono::nanoseconds> parseDuration(std::string_view text);

}  // namespace remoteshell

#endif  // REMOTESHELL_HTTP_TIMEOUT_H_
