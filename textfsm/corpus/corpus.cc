/*
 * Loads the corpus's case lists from tab-separated files and turns the engine's records into the
 * Value tree that tests compare. Both list readers go through readTsv and then pick columns by
 * position. RecordsValue hands each field to convert, which builds the tree from scalar, array and
 * object.
 */
#include "textfsm/corpus/corpus.h"

#include <fstream>
#include <sstream>
#include <variant>

namespace textfsm::corpus {
namespace {

// The tab-separated fields of every line that is neither blank nor a
// comment.
std::vector<std::vector<std::string>> readTsv(const std::string& path) {
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  // A file that cannot be opened ends the loop at once and gives no rows, which is how an absent
  // corpus yields no cases.
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    // An empty field between two tabs is kept, but one after the last tab is lost: "a\t" gives one
    // field.
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    rows.push_back(std::move(fields));
  }
  return rows;
}

Value scalar(const std::string& text) {
  Value value;
  value.null = IsNullEntry(text);
  value.text = value.null ? "null" : text;
  return value;
}

Value array(const std::vector<Value>& items) {
  Value value;
  value.kind = Value::Kind::kArray;
  value.items = items;
  return value;
}

Value object(const TextMap& map) {
  Value value;
  value.kind = Value::Kind::kObject;
  for (const auto& [key, text] : map) value.members.push_back({key, scalar(text)});
  return value;
}

// The last branch uses std::get, which throws if the variant holds none of the four handled types.
Value convert(const ValueData& data) {
  if (const auto* text = std::get_if<std::string>(&data)) return scalar(*text);
  std::vector<Value> items;
  if (const auto* texts = std::get_if<std::vector<std::string>>(&data)) {
    for (const std::string& text : *texts) items.push_back(scalar(text));
    return array(items);
  }
  if (const auto* map = std::get_if<TextMap>(&data)) return object(*map);
  for (const TextMap& map : std::get<std::vector<TextMap>>(data)) items.push_back(object(map));
  return array(items);
}

}  // namespace

std::string Dir() { return CORPUS_DIR "/ntc"; }

std::string TemplateDir() { return Dir() + "/ntc_templates/templates"; }

std::vector<Case> ReadCases() {
  std::vector<Case> cases;
  for (auto& row : readTsv(Dir() + "/cases.tsv")) {
    // The columns fill Case in the order its fields are declared; a row of another length is
    // skipped silently.
    if (row.size() != 6) continue;
    cases.push_back({row[0], row[1], row[2], row[3], row[4], row[5]});
  }
  return cases;
}

std::set<std::string> ReadKnownDifferences(bool compat) {
  std::set<std::string> known;
  for (const auto& row : readTsv(SOURCE_DIR "/textfsm/testdata/ntc_known_differences.tsv")) {
    // row[0] exists because readTsv drops empty lines; the mode column may be absent, hence the
    // size check.
    if (!compat || (row.size() > 1 && row[1] == "both")) known.insert(row[0]);
  }
  return known;
}

Value RecordsValue(const std::vector<Record>& records) {
  Value value;
  value.kind = Value::Kind::kArray;
  for (const Record& record : records) {
    Value object;
    object.kind = Value::Kind::kObject;
    // Members keep the record's order; Canonical sorts the keys when trees are compared.
    for (const auto& [name, data] : record) object.members.push_back({name, convert(data)});
    value.items.push_back(std::move(object));
  }
  return value;
}

}  // namespace textfsm::corpus
