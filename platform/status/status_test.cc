/*
 * Checks Result from both sides: reading a value or an error, and the abort when a failed one is
 * asked for its value.
 */
#include "platform/status/status.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

TEST(Result, HoldsAValueOrAnError) {
  Result<std::string> good = std::string("text");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(*good, "text");
  EXPECT_EQ(good->size(), 4u);

  Result<std::string> bad = Status::Error("boom");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "boom");
}

TEST(ResultDeathTest, TheValueOfAFailedResultStopsTheProgram) {
  // This style runs the test binary afresh for the child, instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Result<std::string> bad = Status::Error("boom");
  EXPECT_DEATH((void)bad.value(), "value of a failed Result: boom");
  EXPECT_DEATH((void)bad->size(), "value of a failed Result: boom");
}

}  // namespace
}  // namespace platform
