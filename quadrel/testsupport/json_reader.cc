// Reads JSON through nlohmann's parser (strict: trailing text, malformed
// escapes, control characters and ill-formed UTF-8 are errors) into Value,
// keeping object members in document order.
#include <nlohmann/json.hpp>

#include "quadrel/testsupport/json_reader.h"

namespace quadrel::testsupport {
namespace {

using textfsm::corpus::Value;

Value convert(const nlohmann::ordered_json& json) {
  Value value;
  if (json.is_object()) {
    value.kind = Value::Kind::kObject;
    for (const auto& [key, member] : json.items()) value.members.push_back({key, convert(member)});
  } else if (json.is_array()) {
    value.kind = Value::Kind::kArray;
    for (const auto& item : json) value.items.push_back(convert(item));
  } else {
    value.text = json.is_string() ? json.get<std::string>() : json.dump();
    value.null = json.is_null();
  }
  return value;
}

}  // namespace

platform::Result<Value> ParseJson(std::string_view text) {
  auto json = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (json.is_discarded()) return platform::Status::Error("not a JSON document");
  return convert(json);
}

}  // namespace quadrel::testsupport
