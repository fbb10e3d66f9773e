// Duration text with units, for the -timeout and -deadline options: an
// optionally signed sequence of decimal numbers, each with an optional
// fraction and a unit ("300ms", "-1.5h", "2h45m"). The units are ns, us (also written with the micro sign
// U+00B5 or the Greek mu U+03BC), ms, s, m and h. A bare "0" (optionally
// signed) needs no unit. Values beyond the range of a signed 64-bit count of
// nanoseconds are errors.
//
// Error texts quote the whole value: `time: invalid duration "5"`, or, for a
// unit that is not one of the above, `time: unknown unit "d" in duration
// "5d"`.
//
// FormatDuration writes a duration in the canonical form: hours, minutes
// and seconds for a second or more, the largest of ms, µs and ns otherwise,
// with the fraction's trailing zeros left out ("1m30s", "1h30m0s", "1.5s",
// "300ms", "0s").
//
// Thread safety: pure functions.
#ifndef TARVIK_DURATION_H_
#define TARVIK_DURATION_H_

#include <chrono>
#include <string>
#include <string_view>

#include "platform/status/status.h"

namespace tarvik {

platform::Result<std::chrono::nanoseconds> ParseUnitDuration(std::string_view text);

std::string FormatDuration(std::chrono::nanoseconds duration);

// A duration's text as the error texts quote it.
std::string QuoteDuration(std::string_view text);

}  // namespace tarvik

#endif  // TARVIK_DURATION_H_
