/*
 * Stores captured texts in blocks that stay in place, with cells and list items as views into
 * them. SetColumns comes first, and AddRecord must make a row before a writer fills it. The list
 * writers ask beginList whether the column's last run can be continued, then append exactly the
 * items it asks for, since its counts are updated before they arrive. ToRecord copies a row back
 * out into owned strings.
 */
#include "textfsm/record_store.h"

#include <algorithm>
#include <cstring>

namespace textfsm {
namespace {

// Blocks start small (most parses keep little) and grow to kMaxBlockBytes.
constexpr size_t kFirstBlockBytes = 4096;
constexpr size_t kMaxBlockBytes = 1 << 20;

// A stored text as a record's text: a null item is kNullEntry.
std::string entry(RecordStore::Text text) {
  // The data pointer tells the two apart: an empty text points at a literal, a null item at
  // nothing, though both have size 0.
  return text.data() == nullptr ? std::string(kNullEntry) : std::string(text);
}

}  // namespace

void RecordStore::SetColumns(std::vector<Column> columns) {
  columns_ = std::move(columns);
  cells_.clear();
  items_.assign(columns_.size(), Items());
}

size_t RecordStore::AddRecord() {
  const size_t record = size();
  cells_.resize(cells_.size() + columns_.size());
  for (size_t c = 0; c < columns_.size(); ++c) {
    // An empty text points at an empty string, never at nothing.
    if (columns_[c].kind == ValueKind::kText) cells_[record * columns_.size() + c].data = "";
  }
  return record;
}

RecordStore::Text RecordStore::keep(std::string_view text) {
  if (text.empty()) return Text("", 0);
  if (IsNullEntry(text)) return Text();
  // What is left of the current block is given up when the text does not fit. Earlier blocks are
  // neither moved nor freed here, so views into them hold.
  if (text.size() > block_left_) {
    const size_t grown = blocks_.empty() ? kFirstBlockBytes : std::min(block_size_ * 2, kMaxBlockBytes);
    block_size_ = grown;
    // A text larger than the planned block gets one of its own size, but block_size_ keeps the
    // plan: after a first text of 10000 bytes the next block is planned at 8192 bytes, not 20000.
    const size_t size = std::max(grown, text.size());
    blocks_.push_back(std::unique_ptr<char[]>(new char[size]));  // not cleared: written before read
    block_ = blocks_.back().get();
    block_left_ = size;
  }
  std::memcpy(block_, text.data(), text.size());
  const Text kept(block_, text.size());
  block_ += text.size();
  block_left_ -= text.size();
  return kept;
}

void RecordStore::SetText(size_t record, size_t column, std::string_view text) {
  const Text kept = keep(text);
  Cell& cell = cells_[record * columns_.size() + column];
  cell.data = kept.data();
  cell.count = kept.size();
}

uint64_t RecordStore::beginList(size_t column, uint64_t lineage, uint64_t count, Cell* cell) {
  Items& items = items_[column];
  const size_t width = columns_[column].kind == ValueKind::kMapList
                           ? std::max<size_t>(columns_[column].keys.size(), 1)
                           : 1;
  const uint64_t stored = items.texts.size() / width;
  cell->count = count;
  // A run can grow only while it ends the column and the new list is no shorter. Say 2 items were
  // stored from item 5: a list of 3 gets first 5 and count 3, the return value 2 asks for just the
  // third, and the earlier cell still shows 2.
  if (items.has_lineage && items.lineage == lineage &&
      items.lineage_first + items.lineage_count == stored && count >= items.lineage_count) {
    cell->first = items.lineage_first;
    const uint64_t from = items.lineage_count;
    items.lineage_count = count;
    return from;
  }
  items.has_lineage = true;
  items.lineage = lineage;
  items.lineage_first = stored;
  items.lineage_count = count;
  cell->first = stored;
  return 0;
}

void RecordStore::SetTextList(size_t record, size_t column, uint64_t lineage,
                              const std::vector<std::string>& list) {
  Cell& cell = cells_[record * columns_.size() + column];
  uint64_t from = beginList(column, lineage, list.size(), &cell);
  std::vector<Text>& texts = items_[column].texts;
  // The shared part must end as this list does there; if not, a run of its
  // own is started.
  if (from > 0 && texts[cell.first + from - 1] != list[from - 1]) {
    // Without a lineage the second beginList call starts a new run and returns 0, so the entire
    // list is stored. Nothing was appended in between, so no gap is left.
    items_[column].has_lineage = false;
    from = beginList(column, lineage, list.size(), &cell);
  }
  for (uint64_t i = from; i < list.size(); ++i) texts.push_back(keep(list[i]));
}

void RecordStore::SetMap(size_t record, size_t column, const TextMap& map) {
  Cell& cell = cells_[record * columns_.size() + column];
  std::vector<Text>& texts = items_[column].texts;
  const size_t width = std::max<size_t>(columns_[column].keys.size(), 1);
  cell.first = texts.size() / width;
  cell.count = map.empty() ? 0 : 1;
  if (map.empty()) return;
  for (const std::string& key : columns_[column].keys) {
    const auto it = map.find(key);
    // A key the map lacks becomes an empty text, not a null one, and keeps every map at the same
    // width.
    texts.push_back(it == map.end() ? Text("", 0) : keep(it->second));
  }
  items_[column].has_lineage = false;
}

void RecordStore::SetMapList(size_t record, size_t column, uint64_t lineage,
                             const std::vector<TextMap>& maps) {
  Cell& cell = cells_[record * columns_.size() + column];
  const std::vector<std::string>& keys = columns_[column].keys;
  uint64_t from = beginList(column, lineage, maps.size(), &cell);
  std::vector<Text>& texts = items_[column].texts;
  const auto same = [&](uint64_t i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      const auto it = maps[i].find(keys[j]);
      // Runs count in maps, texts in keys: with 2 keys, first 3 and i 1, the map's texts start at
      // 8.
      if (it == maps[i].end() || texts[(cell.first + i) * keys.size() + j] != it->second) {
        return false;
      }
    }
    return true;
  };
  if (from > 0 && !same(from - 1)) {
    items_[column].has_lineage = false;
    from = beginList(column, lineage, maps.size(), &cell);
  }
  for (uint64_t i = from; i < maps.size(); ++i) {
    for (const std::string& key : keys) {
      const auto it = maps[i].find(key);
      texts.push_back(it == maps[i].end() ? Text("", 0) : keep(it->second));
    }
    // beginList counts one text for a map without keys; left out, the stored items would lag
    // behind lineage_count and the run could not be continued.
    if (keys.empty()) texts.push_back(Text("", 0));
  }
}

Record RecordStore::ToRecord(size_t record) const {
  Record out;
  for (size_t c = 0; c < columns_.size(); ++c) {
    const Column& column = columns_[c];
    const Cell& one = cell(record, c);
    const auto map_at = [&](size_t i) {
      TextMap map;
      for (size_t j = 0; j < column.keys.size(); ++j) {
        map.emplace(column.keys[j], entry(map_text(c, one, i, j)));
      }
      return map;
    };
    switch (column.kind) {
      case ValueKind::kText: out.emplace(column.name, std::string(text(one))); break;
      case ValueKind::kTextList: {
        std::vector<std::string> list;
        for (size_t i = 0; i < one.count; ++i) list.emplace_back(entry(item(c, one, i)));
        out.emplace(column.name, std::move(list));
        break;
      }
      // An empty map stored no texts, so its run must not be read.
      case ValueKind::kMap: out.emplace(column.name, one.count == 0 ? TextMap() : map_at(0)); break;
      case ValueKind::kMapList: {
        std::vector<TextMap> maps;
        for (size_t i = 0; i < one.count; ++i) maps.push_back(map_at(i));
        out.emplace(column.name, std::move(maps));
        break;
      }
    }
  }
  return out;
}

}  // namespace textfsm
