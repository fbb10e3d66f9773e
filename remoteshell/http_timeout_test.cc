#include "remoteshell/http_timeout.h"

#include <gtest/gtest.h>

namespace remoteshell {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

TEST(ParseXsDurationTest, ReadsXmlSchemaDurations) {
  struct Case {
    const char* text;
    std::optional<nanoseconds> expected;
  } cases[] = {
      {"PT60S", seconds(60)},
      {"PT1.5S", milliseconds(1500)},
      {"PT0.000000001S", nanoseconds(1)},
      {"PT1M", seconds(60)},
      {"P1M", std::chrono::hours(24 * 30)},
      {"PT1H2M3S", seconds(3723)},
      {"P1DT2H", std::chrono::hours(26)},
      {"P1Y", std::chrono::hours(24 * 365)},
      {"PT0S", seconds(0)},
      {"", std::nullopt},
      {"P", std::nullopt},
      {"PT", std::nullopt},
      {"P1DT", std::nullopt},
      {"60", std::nullopt},
      {"PT60", std::nullopt},
      {"-PT60S", std::nullopt},
      {"PT-1S", std::nullopt},
      {"PT1.S", std::nullopt},
      {"PT1.5M", std::nullopt},
      {"PT1M1H", std::nullopt},
      {"PT1S1S", std::nullopt},
      {"P1H", std::nullopt},
      {"PT60S ", std::nullopt},
      {"PT99999999999999999999S", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseXsDuration(c.text), c.expected) << c.text;
  }
}

TEST(HeaderTimeoutForTest, AHeldRequestWaitsForItsHoldTimeToo) {
  struct Case {
    nanoseconds hold;
    nanoseconds endpoint;
    nanoseconds expected;
  } cases[] = {
      {seconds(60), seconds(60), seconds(120)},
      {milliseconds(1500), seconds(1), milliseconds(2500)},
      {seconds(0), seconds(60), seconds(60)},
      {seconds(60), seconds(0), seconds(0)},
      {seconds(60), seconds(-5), seconds(0)},
      {nanoseconds(INT64_MAX), seconds(60), seconds(60)},  // the sum would overflow
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HeaderTimeoutFor(c.hold, c.endpoint), c.expected)
        << c.hold.count() << " " << c.endpoint.count();
  }
}

}  // namespace
}  // namespace remoteshell
