#include "quadrel/records.h"

#include <gtest/gtest.h>

namespace quadrel {
namespace {

TEST(RecordsJson, EveryKindSortedAndEscaped) {
  std::vector<textfsm::Record> records(2);
  records[0]["STATUS"] = std::string("up \"<1>\"");
  records[0]["INTERFACE"] = std::string("Gi0/1");
  records[0]["LIST"] = std::vector<std::string>{"b", "a"};
  records[0]["MAP"] = textfsm::TextMap{{"len", "24"}, {"ip", "10.0.0.1"}};
  records[0]["MAPS"] = std::vector<textfsm::TextMap>{{{"x", ""}}, {}};
  records[1]["STATUS"] = std::string();
  records[1]["INTERFACE"] = std::string();
  records[1]["LIST"] = std::vector<std::string>{};
  records[1]["MAP"] = textfsm::TextMap{};
  records[1]["MAPS"] = std::vector<textfsm::TextMap>{};
  EXPECT_EQ(RecordsJson(records),
            R"([{"INTERFACE":"Gi0/1","LIST":["b","a"],"MAP":{"ip":"10.0.0.1","len":"24"},)"
            R"("MAPS":[{"x":""},{}],"STATUS":"up \"\u003c1\u003e\""},)"
            R"({"INTERFACE":"","LIST":[],"MAP":{},"MAPS":[],"STATUS":""}])");
  EXPECT_EQ(RecordsJson({}), "[]");
}

}  // namespace
}  // namespace quadrel
