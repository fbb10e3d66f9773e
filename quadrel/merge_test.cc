#include "quadrel/merge.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace quadrel {
namespace {

using textfsm::Record;
using textfsm::RecordStore;
using textfsm::ValueKind;

// Template parts over stores the fixture keeps, and the JSON of a merge.
class MergeRecordsTest : public ::testing::Test {
 protected:
  // A part whose Values are text Values named names (in name order),
  // holding records (a Value a record lacks is empty).
  void Part(std::vector<std::string> names, const std::vector<Record>& records,
            std::vector<std::string> keys = {}) {
    std::vector<RecordStore::Column> columns;
    for (std::string& name : names) columns.push_back({std::move(name), ValueKind::kText, {}});
    PartOf(std::move(columns), records, std::move(keys));
  }

  void PartOf(std::vector<RecordStore::Column> columns, const std::vector<Record>& records,
              std::vector<std::string> keys = {}) {
    auto store = std::make_unique<RecordStore>();
    store->SetColumns(columns);
    for (const Record& record : records) {
      const size_t r = store->AddRecord();
      for (size_t c = 0; c < columns.size(); ++c) {
        const auto it = record.find(columns[c].name);
        if (it == record.end()) continue;
        if (const auto* text = std::get_if<std::string>(&it->second)) {
          store->SetText(r, c, *text);
        } else {
          store->SetTextList(r, c, r, std::get<std::vector<std::string>>(it->second));
        }
      }
    }
    parts_.push_back({store.get(), std::move(keys)});
    stores_.push_back(std::move(store));
  }

  std::string Merged() const {
    std::string out;
    EXPECT_TRUE(WriteRecordsJson(MergeRecords(parts_), &out, [](std::string*) { return true; }));
    return out;
  }

  std::vector<std::unique_ptr<RecordStore>> stores_;
  std::vector<TemplateRecords> parts_;
};

TEST_F(MergeRecordsTest, ByKeyValues) {
  Part({"MOD", "NAME"},
       {{{"MOD", "1"}, {"NAME", "sup"}}, {{"MOD", "2"}, {"NAME", "line"}},
        {{"MOD", "3"}, {"NAME", "fan"}}},
       {"MOD"});
  // A later template's records in another order, one module missing, one
  // Value (NAME) the first template already has, and a duplicate key.
  Part({"MOD", "NAME", "STATUS"}, {{{"MOD", "2"}, {"NAME", "other"}, {"STATUS", "ok"}},
                                   {{"MOD", "1"}, {"NAME", "x"}, {"STATUS", "bad"}},
                                   {{"MOD", "2"}, {"NAME", "y"}, {"STATUS", "late"}}});
  Part({"MOD", "SERIAL", "STATUS"}, {{{"MOD", "1"}, {"STATUS", "third"}, {"SERIAL", "S1"}}});
  EXPECT_EQ(Merged(), R"([{"MOD":"1","NAME":"sup","SERIAL":"S1","STATUS":"bad"},)"
                      R"({"MOD":"2","NAME":"line","SERIAL":"","STATUS":"ok"},)"
                      R"({"MOD":"3","NAME":"fan","SERIAL":"","STATUS":""}])");
}

TEST_F(MergeRecordsTest, KeysCompareWholeValues) {
  Part({"A", "B"}, {{{"A", "a"}, {"B", "bc"}}, {{"A", "x"}, {"B", "y"}}, {{"A", "l"}}},
       {"A", "B"});
  // The same texts split otherwise; a Key that is a list in the later
  // template; a later template that lacks a Key extends nothing.
  Part({"A", "B", "C"}, {{{"A", "ab"}, {"B", "c"}, {"C", "split"}},
                         {{"A", "x"}, {"B", "y"}, {"C", "xy"}},
                         {{"A", "a"}, {"B", "bc"}, {"C", "abc"}}});
  PartOf({{"A", ValueKind::kTextList, {}}, {"B", ValueKind::kText, {}},
          {"D", ValueKind::kText, {}}},
         {{{"A", std::vector<std::string>{"l"}}, {"B", ""}, {"D", "list"}}});
  Part({"A", "E"}, {{{"A", "a"}, {"E", "e"}}});
  EXPECT_EQ(Merged(), R"([{"A":"a","B":"bc","C":"abc","D":"","E":""},)"
                      R"({"A":"x","B":"y","C":"xy","D":"","E":""},)"
                      R"({"A":"l","B":"","C":"","D":"","E":""}])");
}

TEST_F(MergeRecordsTest, ByPositionWithoutKeyValues) {
  Part({"A"}, {{{"A", "a1"}}, {{"A", "a2"}}, {{"A", "a3"}}});
  Part({"A", "B"}, {{{"A", "z"}, {"B", "b1"}}, {{"A", "z"}, {"B", "b2"}}});
  PartOf({{"C", ValueKind::kTextList, {}}}, {{{"C", std::vector<std::string>{"c"}}}});
  EXPECT_EQ(Merged(), R"([{"A":"a1","B":"b1","C":["c"]},{"A":"a2","B":"b2","C":[]},)"
                      R"({"A":"a3","B":"","C":[]}])");
}

TEST_F(MergeRecordsTest, FirstTemplateWithoutRecordsGivesNone) {
  Part({"A"}, {});
  Part({"B"}, {{{"B", "b"}}});
  EXPECT_EQ(Merged(), "[]");
}

}  // namespace
}  // namespace quadrel
