/*
 * Renders a Value tree as JSON text by recursion, so two trees can be compared as strings. Object
 * keys are lower-cased at each level.
 */
#include <algorithm>

#include "platform/json/json.h"
#include "platform/unicode/unicode.h"
#include "textfsm/corpus/value.h"

namespace textfsm::corpus {

std::string Canonical(const Value& value) {
  std::string out;
  switch (value.kind) {
    case Value::Kind::kScalar:
      // The collection's test data writes a null as the text "None".
      platform::json::AppendString(&out, value.null ? "None" : value.text);
      break;
    case Value::Kind::kArray:
      platform::json::AppendArray(&out, value.items,
                                  [](std::string* o, const Value& item) { *o += Canonical(item); });
      break;
    case Value::Kind::kObject: {
      std::vector<std::pair<std::string, std::string>> members;
      for (const auto& [key, member] : value.members) {
        // The member is rendered here, so the callback below must append it raw; quoting it again
        // would turn nested arrays and objects into strings.
        members.emplace_back(platform::unicode::ToLower(key), Canonical(member));
      }
      platform::json::AppendObject(&out, members,
                                   [](std::string* o, const std::string& raw) { *o += raw; });
      break;
    }
  }
  return out;
}

}  // namespace textfsm::corpus
