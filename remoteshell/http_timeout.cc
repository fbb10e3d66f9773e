#include "remoteshell/http_timeout.h"

#include <cstdint>

namespace remoteshell {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
// No duration beyond about 290 years fits in 64-bit nanoseconds.
constexpr int64_t kLimit = INT64_MAX / 2;

}  // namespace

std::optional<std::chrono::nanoseconds> ParseXsDuration(std::string_view text) {
  if (!text.starts_with('P')) return std::nullopt;
  text.remove_prefix(1);
  // Designators in the order they may appear, with their unit.
  struct Unit {
    char designator;
    bool time_part;
    int64_t nanoseconds;
  };
  static constexpr Unit kUnits[] = {
      {'Y', false, 365 * kDay}, {'M', false, 30 * kDay}, {'D', false, kDay},
      {'H', true, 3600 * kSecond}, {'M', true, 60 * kSecond}, {'S', true, kSecond},
  };
  size_t next = 0;  // the first unit still allowed
  bool time_part = false;
  bool any = false;
  bool any_time = false;
  int64_t total = 0;
  while (!text.empty()) {
    if (text.front() == 'T') {
      if (time_part) return std::nullopt;
      time_part = true;
      text.remove_prefix(1);
      while (next < 6 && !kUnits[next].time_part) ++next;
      continue;
    }
    int64_t whole = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      whole = whole * 10 + (text[digits] - '0');
      if (whole > kLimit / kSecond) return std::nullopt;
      ++digits;
    }
    int64_t fraction = 0;  // nanoseconds
    size_t end = digits;
    if (end < text.size() && text[end] == '.') {
      ++end;
      int64_t scale = kSecond / 10;
      size_t fraction_digits = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        fraction += (text[end] - '0') * scale;
        scale /= 10;
        ++end;
        ++fraction_digits;
      }
      if (fraction_digits == 0) return std::nullopt;
    }
    if (digits == 0 || end >= text.size()) return std::nullopt;
    char designator = text[end];
    while (next < 6 &&
           (kUnits[next].designator != designator || kUnits[next].time_part != time_part)) {
      ++next;
    }
    if (next == 6) return std::nullopt;
    const Unit& unit = kUnits[next++];
    if (fraction != 0 && unit.designator != 'S') return std::nullopt;
    if (whole > (kLimit - total) / unit.nanoseconds) return std::nullopt;
    total += whole * unit.nanoseconds + fraction;
    any = true;
    any_time = any_time || time_part;
    text.remove_prefix(end + 1);
  }
  if (!any || (time_part && !any_time)) return std::nullopt;
  return std::chrono::nanoseconds(total);
}

std::chrono::nanoseconds HeaderTimeoutFor(std::chrono::nanoseconds hold_time,
                                          std::chrono::nanoseconds endpoint_timeout) {
  if (endpoint_timeout.count() <= 0) return std::chrono::nanoseconds(0);
  if (hold_time.count() <= 0 || hold_time.count() > kLimit - endpoint_timeout.count()) {
    return endpoint_timeout;
  }
  return endpoint_timeout + hold_time;
}

}  // namespace remoteshell
