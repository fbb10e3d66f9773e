#include "quadrel/result.h"

#include <gtest/gtest.h>

namespace quadrel {
namespace {

TEST(ResultLine, KeyOrderAndRawOutput) {
  EXPECT_EQ(ResultLine(FailedResult("command vendor and os are required")),
            "{\"success\":0,\"error\":\"command vendor and os are required\",\"output\":[]}\n");
  Result ok;
  ok.Success = 1;
  ok.Output = R"([{"A":"x"}])";
  EXPECT_EQ(ResultLine(ok), "{\"success\":1,\"error\":\"\",\"output\":[{\"A\":\"x\"}]}\n");
  EXPECT_EQ(ResultLine(FailedResult("open /t/<a>&\"b\"\xff: x")),
            "{\"success\":0,\"error\":\"open /t/\\u003ca\\u003e\\u0026\\\"b\\\"\\ufffd: x\","
            "\"output\":[]}\n");
}

}  // namespace
}  // namespace quadrel
