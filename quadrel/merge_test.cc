#include "quadrel/merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quadrel {
namespace {

using textfsm::Record;
using textfsm::ValueData;

TemplateRecords makePart(std::vector<Record> records, std::vector<std::string> values,
                     std::vector<std::string> keys = {}) {
  TemplateRecords part;
  part.records = std::move(records);
  for (const std::string& name : values) part.empty_values.emplace(name, std::string());
  part.keys = std::move(keys);
  return part;
}

TEST(MergeRecords, ByKeyValues) {
  std::vector<TemplateRecords> parts;
  parts.push_back(makePart({{{"MOD", "1"}, {"NAME", "sup"}}, {{"MOD", "2"}, {"NAME", "line"}},
                        {{"MOD", "3"}, {"NAME", "fan"}}},
                       {"MOD", "NAME"}, {"MOD"}));
  // A later template's records in another order, one module missing, one
  // Value (NAME) the first template already has, and a duplicate key.
  parts.push_back(makePart({{{"MOD", "2"}, {"NAME", "other"}, {"STATUS", "ok"}},
                        {{"MOD", "1"}, {"NAME", "x"}, {"STATUS", "bad"}},
                        {{"MOD", "2"}, {"NAME", "y"}, {"STATUS", "late"}}},
                       {"MOD", "NAME", "STATUS"}));
  parts.push_back(makePart({{{"MOD", "1"}, {"STATUS", "third"}, {"SERIAL", "S1"}}},
                       {"MOD", "STATUS", "SERIAL"}));
  const std::vector<Record> want = {
      {{"MOD", "1"}, {"NAME", "sup"}, {"STATUS", "bad"}, {"SERIAL", "S1"}},
      {{"MOD", "2"}, {"NAME", "line"}, {"STATUS", "ok"}, {"SERIAL", ""}},
      {{"MOD", "3"}, {"NAME", "fan"}, {"STATUS", ""}, {"SERIAL", ""}},
  };
  EXPECT_EQ(MergeRecords(std::move(parts)), want);
}

TEST(MergeRecords, ByPositionWithoutKeyValues) {
  std::vector<TemplateRecords> parts;
  parts.push_back(makePart({{{"A", "a1"}}, {{"A", "a2"}}, {{"A", "a3"}}}, {"A"}));
  parts.push_back(makePart({{{"A", "z"}, {"B", "b1"}}, {{"A", "z"}, {"B", "b2"}}}, {"A", "B"}));
  TemplateRecords lists;
  lists.records = {{{"C", std::vector<std::string>{"c"}}}};
  lists.empty_values.emplace("C", std::vector<std::string>{});
  parts.push_back(std::move(lists));
  const std::vector<Record> want = {
      {{"A", "a1"}, {"B", "b1"}, {"C", std::vector<std::string>{"c"}}},
      {{"A", "a2"}, {"B", "b2"}, {"C", std::vector<std::string>{}}},
      {{"A", "a3"}, {"B", ""}, {"C", std::vector<std::string>{}}},
  };
  EXPECT_EQ(MergeRecords(std::move(parts)), want);
}

TEST(MergeRecords, FirstTemplateWithoutRecordsGivesNone) {
  std::vector<TemplateRecords> parts;
  parts.push_back(makePart({}, {"A"}));
  parts.push_back(makePart({{{"B", "b"}}}, {"B"}));
  EXPECT_TRUE(MergeRecords(std::move(parts)).empty());
  EXPECT_TRUE(MergeRecords({}).empty());
}

}  // namespace
}  // namespace quadrel
