#include "quadrel/records.h"

#include <variant>

#include "platform/json/json.h"

namespace quadrel {
namespace {

void AppendTextMap(std::string* out, const textfsm::TextMap& map) {
  platform::json::AppendObject(out, map, platform::json::AppendStringValue);
}

struct ValueWriter {
  std::string* out;
  void operator()(const std::string& text) const { platform::json::AppendString(out, text); }
  void operator()(const std::vector<std::string>& list) const {
    platform::json::AppendArray(out, list, platform::json::AppendStringValue);
  }
  void operator()(const textfsm::TextMap& map) const { AppendTextMap(out, map); }
  void operator()(const std::vector<textfsm::TextMap>& maps) const {
    platform::json::AppendArray(out, maps, AppendTextMap);
  }
};

void AppendValue(std::string* out, const textfsm::ValueData& value) {
  std::visit(ValueWriter{out}, value);
}

void AppendRecord(std::string* out, const textfsm::Record& record) {
  platform::json::AppendObject(out, record, AppendValue);
}

}  // namespace

std::string RecordsJson(const std::vector<textfsm::Record>& records) {
  std::string out;
  platform::json::AppendArray(&out, records, AppendRecord);
  return out;
}

}  // namespace quadrel
