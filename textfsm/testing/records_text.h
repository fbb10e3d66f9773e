// A compact rendering of records for test comparisons: "{A=x,L=[a,b],
// M={k:v}}" per record, records separated by spaces, null entries as
// "null".
#ifndef TEXTFSM_TESTING_RECORDS_TEXT_H_
#define TEXTFSM_TESTING_RECORDS_TEXT_H_

#include <string>
#include <variant>
#include <vector>

#include "textfsm/record.h"

namespace textfsm::testing {

// An entry whose text is the word null renders just like a null entry, so this text cannot tell
// the two apart.
inline std::string EntryText(const std::string& text) {
  return IsNullEntry(text) ? "null" : text;
}

// std::visit picks the overload for the alternative that value holds. An alternative added to
// ValueData needs its own overload here, unless it converts to one of these.
inline std::string ValueText(const ValueData& value) {
  struct Visitor {
    std::string operator()(const std::string& s) const { return EntryText(s); }
    std::string operator()(const std::vector<std::string>& list) const {
      std::string out = "[";
      for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + EntryText(list[i]);
      return out + "]";
    }
    std::string operator()(const TextMap& map) const {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : map) {
        out += (first ? "" : ",") + k + ":" + EntryText(v);
        first = false;
      }
      return out + "}";
    }
    std::string operator()(const std::vector<TextMap>& list) const {
      std::string out = "[";
      // Each map goes back through the TextMap overload, so a list of {k:v} and an empty map gives
      // [{k:v},{}].
      for (size_t i = 0; i < list.size(); ++i) out += (i ? "," : "") + (*this)(list[i]);
      return out + "]";
    }
  };
  return std::visit(Visitor{}, value);
}

inline std::string RecordsText(const std::vector<Record>& records) {
  std::string out;
  for (const Record& record : records) {
    // Each record adds at least {}, so out is empty just for the first one and no space leads the
    // text.
    if (!out.empty()) out += ' ';
    out += '{';
    bool first = true;
    for (const auto& [name, value] : record) {
      out += (first ? "" : ",") + name + "=" + ValueText(value);
      first = false;
    }
    out += '}';
  }
  return out;
}

}  // namespace textfsm::testing

#endif  // TEXTFSM_TESTING_RECORDS_TEXT_H_
