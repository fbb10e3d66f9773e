// The value is read left to right as a run of (number, unit) pairs. The
// integer part of each number is accumulated exactly in an unsigned 64-bit
// count; the fraction is kept as an integer with its power-of-ten scale and
// converted through a double only once it is multiplied by its unit, so that
// "1.5h" is exact and long fractions cannot overflow. Sums are checked
// against 2^63, the magnitude of the most negative value; positive results
// must stay one below it.
#include "tarvik/duration.h"

#include <cstdint>
#include <string>

namespace tarvik {
namespace {

constexpr uint64_t kLimit = uint64_t{1} << 63;

// The value in double quotes; quotes and backslashes are escaped, control
// and non-ASCII bytes are written as \xNN.
std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  out += '"';
  return out;
}

}  // namespace

std::string QuoteDuration(std::string_view text) { return quote(text); }

namespace {

platform::Status invalid(std::string_view original) {
  return platform::Status::Error("time: invalid duration " + quote(original));
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Consumes the leading digits of *text into *value. False on overflow.
bool leadingInt(std::string_view* text, uint64_t* value) {
  uint64_t x = 0;
  size_t i = 0;
  for (; i < text->size() && isDigit((*text)[i]); ++i) {
    if (x > kLimit / 10) return false;
    x = x * 10 + static_cast<uint64_t>((*text)[i] - '0');
    if (x > kLimit) return false;
  }
  text->remove_prefix(i);
  *value = x;
  return true;
}

// Consumes the leading digits of *text as a fraction: *value / *scale.
// Digits beyond the precision of the count are consumed and ignored.
void leadingFraction(std::string_view* text, uint64_t* value, double* scale) {
  uint64_t x = 0;
  double s = 1;
  bool overflow = false;
  size_t i = 0;
  for (; i < text->size() && isDigit((*text)[i]); ++i) {
    if (overflow) continue;
    if (x > (kLimit - 1) / 10) {
      overflow = true;
      continue;
    }
    uint64_t y = x * 10 + static_cast<uint64_t>((*text)[i] - '0');
    if (y > kLimit) {
      overflow = true;
      continue;
    }
    x = y;
    s *= 10;
  }
  text->remove_prefix(i);
  *value = x;
  *scale = s;
}

// Nanoseconds per unit, or 0 for an unknown unit.
uint64_t unitSize(std::string_view unit) {
  if (unit == "ns") return 1;
  if (unit == "us" || unit == "\xc2\xb5s" || unit == "\xce\xbcs") return 1000;
  if (unit == "ms") return 1000 * 1000;
  if (unit == "s") return 1000 * 1000 * 1000;
  if (unit == "m") return uint64_t{60} * 1000 * 1000 * 1000;
  if (unit == "h") return uint64_t{3600} * 1000 * 1000 * 1000;
  return 0;
}

}  // namespace

platform::Result<std::chrono::nanoseconds> ParseUnitDuration(std::string_view text) {
  const std::string_view original = text;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return std::chrono::nanoseconds(0);
  if (text.empty()) return invalid(original);

  uint64_t total = 0;
  while (!text.empty()) {
    if (!(text[0] == '.' || isDigit(text[0]))) return invalid(original);

    size_t before = text.size();
    uint64_t whole = 0;
    if (!leadingInt(&text, &whole)) return invalid(original);
    bool has_whole = text.size() != before;

    bool has_fraction = false;
    uint64_t fraction = 0;
    double scale = 1;
    if (!text.empty() && text[0] == '.') {
      text.remove_prefix(1);
      before = text.size();
      leadingFraction(&text, &fraction, &scale);
      has_fraction = text.size() != before;
    }
    if (!has_whole && !has_fraction) return invalid(original);

    size_t unit_length = 0;
    while (unit_length < text.size() && text[unit_length] != '.' && !isDigit(text[unit_length])) {
      ++unit_length;
    }
    if (unit_length == 0) return invalid(original);
    std::string_view unit_text = text.substr(0, unit_length);
    text.remove_prefix(unit_length);
    uint64_t unit = unitSize(unit_text);
    if (unit == 0) {
      return platform::Status::Error("time: unknown unit " + quote(unit_text) + " in duration " +
                                     quote(original));
    }

    if (whole > kLimit / unit) return invalid(original);
    uint64_t value = whole * unit;
    if (fraction > 0) {
      value += static_cast<uint64_t>(static_cast<double>(fraction) *
                                     (static_cast<double>(unit) / scale));
      if (value > kLimit) return invalid(original);
    }
    if (value > kLimit - total) return invalid(original);
    total += value;
  }

  if (negative) {
    return std::chrono::nanoseconds(static_cast<int64_t>(0 - total));
  }
  if (total > kLimit - 1) return invalid(original);
  return std::chrono::nanoseconds(static_cast<int64_t>(total));
}

namespace {

// Writes `value`'s last `precision` digits as a fraction after a point,
// trailing zeros left out (nothing at all for a fraction of zero), in front
// of `text`; returns the digits before the fraction.
uint64_t prependFraction(std::string& text, uint64_t value, int precision) {
  std::string fraction;
  bool significant = false;
  for (int i = 0; i < precision; ++i) {
    char digit = static_cast<char>('0' + value % 10);
    significant = significant || digit != '0';
    if (significant) fraction.insert(fraction.begin(), digit);
    value /= 10;
  }
  if (significant) text.insert(0, "." + fraction);
  return value;
}

}  // namespace

std::string FormatDuration(std::chrono::nanoseconds duration) {
  int64_t count = duration.count();
  uint64_t value = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  std::string text;
  if (value == 0) return "0s";
  if (value < 1000000000) {
    int precision = 0;
    if (value < 1000) {
      text = "ns";
    } else if (value < 1000000) {
      text = "\xc2\xb5s";  // µs
      precision = 3;
    } else {
      text = "ms";
      precision = 6;
    }
    value = prependFraction(text, value, precision);
    text.insert(0, std::to_string(value));
  } else {
    text = "s";
    value = prependFraction(text, value, 9);
    text.insert(0, std::to_string(value % 60));
    value /= 60;
    if (value > 0) {
      text.insert(0, std::to_string(value % 60) + "m");
      value /= 60;
      if (value > 0) text.insert(0, std::to_string(value) + "h");
    }
  }
  if (count < 0) text.insert(0, "-");
  return text;
}

}  // namespace tarvik
