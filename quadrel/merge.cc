/*
 * Joins the records of several stores into one view by index, without copying cells. The output
 * columns are settled first, once per name, and then a table says which record of each store every
 * output row reads. Rows are matched by position, or by byte-string keys built from the key cells
 * and looked up in a hash map per later store. The key helpers only have to make equal cells give
 * equal bytes and different cells different bytes, so the keys are never decoded.
 */
#include "quadrel/merge.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quadrel {
namespace {

using textfsm::RecordStore;
using textfsm::ValueKind;

// The columns of store named names, or nothing when it lacks one.
std::optional<std::vector<size_t>> findColumns(const RecordStore& store,
                                               const std::vector<std::string>& names) {
  // Indexes follow the order of names, not of the store, so keys built from two stores line up
  // cell by cell even when their columns are ordered differently.
  std::vector<size_t> found;
  for (const std::string& name : names) {
    const auto& columns = store.columns();
    const auto it = std::find_if(columns.begin(), columns.end(),
                                 [&](const RecordStore::Column& c) { return c.name == name; });
    if (it == columns.end()) return std::nullopt;
    found.push_back(static_cast<size_t>(it - columns.begin()));
  }
  return found;
}

void appendNumber(std::string* key, uint64_t number) {
  // The fixed width lets numbers sit in a key without a separator.
  char bytes[sizeof number];
  std::memcpy(bytes, &number, sizeof number);
  key->append(bytes, sizeof bytes);
}

// A text as a piece of a key that no other text (or a null) shares.
void appendText(std::string* key, RecordStore::Text text) {
  // A null text gets its own tag, so it differs from an empty one, which is written as 's' and a
  // zero length.
  if (text.data() == nullptr) {
    key->push_back('n');
    return;
  }
  key->push_back('s');
  // The length goes first so that neighbouring texts cannot run together: "a","bc" and "ab","c"
  // would otherwise both add abc.
  appendNumber(key, text.size());
  key->append(text);
}

// The value of one cell as a text equal to another cell's exactly when the
// two values are equal: same kind, same texts, same map names.
void appendCell(std::string* key, const RecordStore& store, size_t record, size_t column) {
  const RecordStore::Column& shape = store.columns()[column];
  const RecordStore::Cell& cell = store.cell(record, column);
  // The kind leads, so the text "l" and the one-item list "l" never match.
  key->push_back(static_cast<char>('0' + static_cast<int>(shape.kind)));
  const auto append_map = [&](size_t i) {
    appendNumber(key, shape.keys.size());
    for (size_t k = 0; k < shape.keys.size(); ++k) {
      appendText(key, shape.keys[k]);
      appendText(key, store.map_text(column, cell, i, k));
    }
  };
  switch (shape.kind) {
    case ValueKind::kText: appendText(key, store.text(cell)); break;
    case ValueKind::kTextList:
      appendNumber(key, cell.count);
      for (size_t i = 0; i < cell.count; ++i) appendText(key, store.item(column, cell, i));
      break;
    case ValueKind::kMap:
      // With a count of 0 no entry is read; a zero takes the place of the number of names.
      if (cell.count == 0) {
        appendNumber(key, 0);
      } else {
        append_map(0);
      }
      break;
    case ValueKind::kMapList:
      appendNumber(key, cell.count);
      for (size_t i = 0; i < cell.count; ++i) append_map(i);
      break;
  }
}

std::string keyOf(const RecordStore& store, size_t record, const std::vector<size_t>& columns) {
  std::string key;
  for (size_t column : columns) appendCell(&key, store, record, column);
  return key;
}

}  // namespace

RecordsView MergeRecords(const std::vector<TemplateRecords>& parts) {
  if (parts.size() == 1) return WholeStore(*parts[0].store);
  RecordsView view;
  if (parts.empty()) return view;
  for (const TemplateRecords& part : parts) view.stores.push_back(part.store);
  // Each name from the first store that has it.
  std::vector<std::pair<std::string_view, RecordsView::Column>> named;
  for (size_t s = 0; s < parts.size(); ++s) {
    const auto& columns = parts[s].store->columns();
    for (size_t c = 0; c < columns.size(); ++c) {
      const std::string_view name = columns[c].name;
      const bool taken = std::any_of(named.begin(), named.end(),
                                     [&](const auto& entry) { return entry.first == name; });
      // The store is chosen per name, not per record: if store 1 supplies a column but has no
      // match for a row, store 2 is not tried for it.
      if (!taken) named.push_back({name, {s, c}});
    }
  }
  std::stable_sort(named.begin(), named.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& entry : named) view.columns.push_back(entry.second);

  const RecordStore& first = *parts[0].store;
  view.size = first.size();
  // The table is row by row, one slot per store: with 3 parts, row 2 owns slots 6 to 8, and slot 7
  // is for store 1. Slots left at kNoRecord mean no match.
  view.rows.assign(view.size * parts.size(), RecordsView::kNoRecord);
  for (size_t r = 0; r < view.size; ++r) view.rows[r * parts.size()] = r;

  const std::vector<std::string>& keys = parts[0].keys;
  if (keys.empty()) {
    for (size_t s = 1; s < parts.size(); ++s) {
      // Surplus later records are dropped, and rows past the end of a shorter store keep
      // kNoRecord.
      const size_t later = std::min(view.size, parts[s].store->size());
      for (size_t r = 0; r < later; ++r) view.rows[r * parts.size() + s] = r;
    }
    return view;
  }
  // The first template has every one of its Keys.
  const std::vector<size_t> first_columns = *findColumns(first, keys);
  std::vector<std::string> first_keys;
  first_keys.reserve(view.size);
  for (size_t r = 0; r < view.size; ++r) first_keys.push_back(keyOf(first, r, first_columns));
  for (size_t s = 1; s < parts.size(); ++s) {
    const RecordStore& store = *parts[s].store;
    const std::optional<std::vector<size_t>> columns = findColumns(store, keys);
    if (!columns) continue;  // a template without the Keys extends no record
    std::unordered_map<std::string, size_t> by_key;
    // emplace leaves an existing entry alone, so if records 0 and 2 share a key, 0 is kept.
    for (size_t r = 0; r < store.size(); ++r) by_key.emplace(keyOf(store, r, *columns), r);
    for (size_t r = 0; r < view.size; ++r) {
      const auto it = by_key.find(first_keys[r]);
      if (it != by_key.end()) view.rows[r * parts.size() + s] = it->second;
    }
  }
  return view;
}

}  // namespace quadrel
