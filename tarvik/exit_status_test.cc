#include "tarvik/exit_status.h"

#include <gtest/gtest.h>

namespace tarvik {
namespace {

TEST(ProcessStatusTest, KeepsLowBitsButNeverTurnsFailureIntoSuccess) {
  struct Case {
    int64_t exit_code;
    int status;
  };
  const Case cases[] = {
      {0, 0},     {1, 1},     {3, 3},       {255, 255},   {257, 1},
      {259, 3},   {256, 1},   {512, 1},     {16001, 129}, {-1, 255},
      {-256, 1},  {65536, 1}, {int64_t{1} << 40, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessStatus(c.exit_code), c.status) << c.exit_code;
}

}  // namespace
}  // namespace tarvik
