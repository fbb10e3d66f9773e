#include "quadrel/testsupport/json_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "textfsm/corpus/value.h"

namespace quadrel::testsupport {
namespace {

using textfsm::corpus::Canonical;
using textfsm::corpus::ReadParsedSample;

TEST(Value, JsonAndYamlRecordsCompareEqual) {
  auto json = ParseJson(R"([{"PORT":"1/1","VLANS":["1","2"],"NOTE":"a\"\u003cb\u00e9\ud83d\ude00"}])");
  ASSERT_TRUE(json.ok()) << json.message();
  const std::string path = ::testing::TempDir() + "/value_test.yml";
  std::ofstream(path) << "---\nparsed_sample:\n  - port: \"1/1\"\n    vlans:\n      - \"1\"\n"
                         "      - \"2\"\n    note: \"a\\\"<b\\u00e9\\U0001F600\"\n";
  auto yaml = ReadParsedSample(path);
  ASSERT_TRUE(yaml.ok()) << yaml.message();
  EXPECT_EQ(Canonical(*json), Canonical(*yaml));
  EXPECT_EQ(Canonical(*json),
            "[{\"note\":\"a\\\"\\u003cb\xc3\xa9\xf0\x9f\x98\x80\",\"port\":\"1/1\",\"vlans\":[\"1\",\"2\"]}]");
  std::remove(path.c_str());
}

TEST(Value, RejectsMalformedJson) {
  for (const char* text : {"", "[", "{\"a\":}", "[\"\\x\"]", "[1] 2", "\"\n\""}) {
    EXPECT_FALSE(ParseJson(text).ok()) << text;
  }
}

}  // namespace
}  // namespace quadrel::testsupport
