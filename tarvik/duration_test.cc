#include "tarvik/duration.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace tarvik {
namespace {

using std::chrono::nanoseconds;

constexpr int64_t kSecond = 1000 * 1000 * 1000;
constexpr int64_t kHour = 3600 * kSecond;

TEST(ParseUnitDurationTest, Accepts) {
  struct Case {
    const char* text;
    int64_t nanoseconds;
  };
  const Case cases[] = {
      {"0", 0},
      {"+0", 0},
      {"-0", 0},
      {"0s", 0},
      {"0h", 0},
      {"5s", 5 * kSecond},
      {"-5s", -5 * kSecond},
      {"+5s", 5 * kSecond},
      {"300ms", 300 * 1000 * 1000},
      {"1.5h", kHour * 3 / 2},
      {"2h45m", 2 * kHour + 45 * 60 * kSecond},
      {"1h1m1s1ms1us1ns", kHour + 60 * kSecond + kSecond + 1000 * 1000 + 1000 + 1},
      {"3\xc2\xb5s", 3000},  // micro sign
      {"3\xce\xbcs", 3000},  // Greek mu
      {"3us", 3000},
      {".5s", kSecond / 2},
      {"5.s", 5 * kSecond},
      {"1.000000001s", kSecond + 1},
      {"1.0000000019s", kSecond + 1},  // digits below a nanosecond are dropped
      {"0.100000000000000000000000000001h", kHour / 10},
      {"9223372036854775807ns", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808ns", std::numeric_limits<int64_t>::min()},
      {"2562047h47m16.854775807s", std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    platform::Result<nanoseconds> got = ParseUnitDuration(c.text);
    ASSERT_TRUE(got.ok()) << c.text << ": " << got.message();
    EXPECT_EQ(got->count(), c.nanoseconds) << c.text;
  }
}

TEST(ParseUnitDurationTest, RejectsWithTheValueQuoted) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "time: invalid duration \"\""},
      {"-", "time: invalid duration \"-\""},
      {"5", "time: invalid duration \"5\""},
      {"00", "time: invalid duration \"00\""},
      {"1h5", "time: invalid duration \"1h5\""},
      {"s", "time: invalid duration \"s\""},
      {".s", "time: invalid duration \".s\""},
      {"1.2.3s", "time: invalid duration \"1.2.3s\""},
      {" 5s", "time: invalid duration \" 5s\""},
      {"5s ", "time: unknown unit \"s \" in duration \"5s \""},
      {"--5s", "time: invalid duration \"--5s\""},
      {"5sec", "time: unknown unit \"sec\" in duration \"5sec\""},
      {"5d", "time: unknown unit \"d\" in duration \"5d\""},
      {"5S", "time: unknown unit \"S\" in duration \"5S\""},
      {"5\xc2\xb5", "time: unknown unit \"\\xc2\\xb5\" in duration \"5\\xc2\\xb5\""},
      {"1\"s", "time: unknown unit \"\\\"s\" in duration \"1\\\"s\""},
      {"9223372036854775808ns", "time: invalid duration \"9223372036854775808ns\""},
      {"99999999999999999999s", "time: invalid duration \"99999999999999999999s\""},
      {"2562048h", "time: invalid duration \"2562048h\""},
      {"-9223372036854775809ns", "time: invalid duration \"-9223372036854775809ns\""},
      // Two halves of 2^63 would wrap an unchecked 64-bit sum to zero.
      {"-9223372036854775808ns9223372036854775808ns",
       "time: invalid duration \"-9223372036854775808ns9223372036854775808ns\""},
  };
  for (const Case& c : cases) {
    platform::Result<nanoseconds> got = ParseUnitDuration(c.text);
    ASSERT_FALSE(got.ok()) << c.text << " gave " << (got.ok() ? got->count() : 0);
    EXPECT_EQ(got.message(), c.message) << c.text;
  }
}

TEST(FormatDurationTest, CanonicalForm) {
  struct Case {
    int64_t nanoseconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {999, "999ns"},
      {1000, "1\xc2\xb5s"},
      {1500, "1.5\xc2\xb5s"},
      {300 * 1000 * 1000, "300ms"},
      {1234567, "1.234567ms"},
      {kSecond, "1s"},
      {kSecond * 3 / 2, "1.5s"},
      {kSecond + 1, "1.000000001s"},
      {60 * kSecond, "1m0s"},
      {90 * kSecond, "1m30s"},
      {kHour, "1h0m0s"},
      {kHour * 3 / 2, "1h30m0s"},
      {2 * kHour + 45 * 60 * kSecond + 500 * 1000 * 1000, "2h45m0.5s"},
      {-90 * kSecond, "-1m30s"},
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDuration(nanoseconds(c.nanoseconds)), c.text) << c.nanoseconds;
  }
}

// What the option parser accepts reads back as the same duration.
TEST(FormatDurationTest, ParsesBackToTheSameValue) {
  for (const char* text : {"90s", "1.5h", "2h45m", "300ms", "1.000000001s", "-7m"}) {
    platform::Result<nanoseconds> parsed = ParseUnitDuration(text);
    ASSERT_TRUE(parsed.ok()) << text;
    platform::Result<nanoseconds> again = ParseUnitDuration(FormatDuration(*parsed));
    ASSERT_TRUE(again.ok()) << FormatDuration(*parsed);
    EXPECT_EQ(*again, *parsed) << text;
  }
}

}  // namespace
}  // namespace tarvik
