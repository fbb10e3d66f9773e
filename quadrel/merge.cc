#include "quadrel/merge.h"

#include <utility>

namespace quadrel {
namespace {

bool keysEqual(const textfsm::Record& record, const textfsm::Record& other,
               const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    const auto mine = record.find(key);
    const auto theirs = other.find(key);
    if (mine == record.end() || theirs == other.end() || mine->second != theirs->second) {
      return false;
    }
  }
  return true;
}

// The record of part that extends record, the one at position, or nullptr.
const textfsm::Record* findPartner(const textfsm::Record& record, size_t position,
                                   const TemplateRecords& part,
                                   const std::vector<std::string>& keys) {
  if (keys.empty()) return position < part.records.size() ? &part.records[position] : nullptr;
  for (const textfsm::Record& other : part.records) {
    if (keysEqual(record, other, keys)) return &other;
  }
  return nullptr;
}

}  // namespace

std::vector<textfsm::Record> MergeRecords(std::vector<TemplateRecords> parts) {
  if (parts.empty()) return {};
  std::vector<textfsm::Record> merged = std::move(parts[0].records);
  const std::vector<std::string>& keys = parts[0].keys;
  for (size_t p = 1; p < parts.size(); ++p) {
    const TemplateRecords& part = parts[p];
    for (size_t i = 0; i < merged.size(); ++i) {
      textfsm::Record& record = merged[i];
      const textfsm::Record* partner = findPartner(record, i, part, keys);
      for (const auto& [name, empty] : part.empty_values) {
        if (record.count(name) > 0) continue;
        const auto it = partner == nullptr ? textfsm::Record::const_iterator() : partner->find(name);
        record.emplace(name, partner != nullptr && it != partner->end() ? it->second : empty);
      }
    }
  }
  return merged;
}

}  // namespace quadrel
