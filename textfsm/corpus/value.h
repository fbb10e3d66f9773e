// A parsed document tree for tests: strings, numbers (kept as their text),
// arrays and objects, with a canonical text form used to compare records
// from different sources (the engine, quadrel's JSON, the corpus's YAML
// files).
//
// Thread safety: plain values.
#ifndef TEXTFSM_CORPUS_VALUE_H_
#define TEXTFSM_CORPUS_VALUE_H_

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/status/status.h"

namespace textfsm::corpus {

struct Value {
  struct Member;
  enum class Kind { kScalar, kArray, kObject };
  Kind kind = Kind::kScalar;
  std::string text;              // kScalar
  bool null = false;             // kScalar: a JSON null (text "null")
  std::vector<Value> items;      // kArray
  std::vector<Member> members;   // kObject, in document order
};

struct Value::Member {
  std::string first;  // the key
  Value second;
};

// Parses the YAML file at path and returns the value under the top-level
// key "parsed_sample".
platform::Result<Value> ReadParsedSample(const std::string& path);

// One line of text: objects with their keys lower-cased and sorted, scalars
// quoted (a null as "None", as the collection's test data writes it), so
// that equal records give equal text.
std::string Canonical(const Value& value);

}  // namespace textfsm::corpus

#endif  // TEXTFSM_CORPUS_VALUE_H_
