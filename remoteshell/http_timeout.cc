/*
 * Turns xs:duration text into nanoseconds, and adds a request's hold time to the endpoint's
 * timeout. The parser goes left to right, one number and designator per round, and gives nullopt
 * at the first thing it cannot accept. Both functions compare with kLimit before they add, so no
 * signed sum overflows.
 */
#include "remoteshell/http_timeout.h"

#include <cstdint>

namespace remoteshell {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
// No duration beyond about 290 years fits in 64-bit nanoseconds.
constexpr int64_t kLimit = INT64_MAX / 2;

}  // namespace

std::optional<std::chrono::nanoseconds> parseXsDuration(std::string_view text) {
  if (!text.starts_with('P')) return std::nullopt;
  text.remove_prefix(1);
  // Designators in the order they may appear, with their unit.
  struct Unit {
    char designator;
    bool timePart;
    int64_t nanoseconds;
  };
  static constexpr Unit kUnits[] = {
      {'Y', false, 365 * kDay}, {'M', false, 30 * kDay}, {'D', false, kDay},
      {'H', true, 3600 * kSecond}, {'M', true, 60 * kSecond}, {'S', true, kSecond},
  };
  size_t next = 0;  // the first unit still allowed
  bool timePart = false;
  bool any = false;
  bool anyTime = false;
  int64_t total = 0;
  while (!text.empty()) {
    if (text.front() == 'T') {
      if (timePart) return std::nullopt;
      timePart = true;
      text.remove_prefix(1);
      while (next < 6 && !kUnits[next].timePart) ++next;
      continue;
    }
    int64_t whole = 0;
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
      whole = whole * 10 + (text[digits] - '0');
      // Tested after each digit, so whole is still small enough for the next multiplication by
      // ten.
      if (whole > kLimit / kSecond) return std::nullopt;
      ++digits;
    }
    int64_t fraction = 0;  // nanoseconds
    size_t end = digits;
    if (end < text.size() && text[end] == '.') {
      ++end;
      // In "1.5" the 5 adds 5 * 100,000,000 ns. From the tenth digit on scale is 0, so finer
      // digits are read but dropped.
      int64_t scale = kSecond / 10;
      size_t fractionDigits = 0;
      while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
        fraction += (text[end] - '0') * scale;
        scale /= 10;
        ++end;
        ++fractionDigits;
      }
      if (fractionDigits == 0) return std::nullopt;
    }
    if (digits == 0 || end >= text.size()) return std::nullopt;
    char designator = text[end];
    // next only moves forward, so units come in table order and at most once: in "PT1M1H" the M
    // leaves next past H, and the search runs out at 6.
    while (next < 6 && (kUnits[next].designator != designator ||
                        kUnits[next].timePart != timePart)) {
      ++next;
    }
    if (next == 6) return std::nullopt;
    const Unit& unit = kUnits[next++];
    if (fraction != 0 && unit.designator != 'S') return std::nullopt;
    // Dividing keeps the check itself from overflowing: "P146Y" fits under kLimit, "P147Y" does
    // not.
    if (whole > (kLimit - total) / unit.nanoseconds) return std::nullopt;
    total += whole * unit.nanoseconds + fraction;
    any = true;
    anyTime = anyTime || timePart;
    text.remove_prefix(end + 1);
  }
  // Refuses a bare "P", and "P1DT", whose T has no time unit after it.
  if (!any || (timePart && !anyTime)) return std::nullopt;
  return std::chrono::nanoseconds(total);
}

std::chrono::nanoseconds headerTimeoutFor(std::chrono::nanoseconds holdTime,
                                          std::chrono::nanoseconds endpointTimeout) {
  if (endpointTimeout.count() <= 0) return std::chrono::nanoseconds(0);
  // A hold too long to add is left out, not clamped.
  if (holdTime.count() <= 0 || holdTime.count() > kLimit - endpointTimeout.count()) {
    return endpointTimeout;
  }
  return endpointTimeout + holdTime;
}

}  // namespace remoteshell
