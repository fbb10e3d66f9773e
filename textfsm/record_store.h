// RecordStore: the records of a parse, kept compactly.
//
// A record is a row of cells, one per Value in name order (the order in which
// records are printed). A cell is a text, a list of texts, a map (the texts
// of the Value's inner groups, in name order) or a list of maps, by the
// Value's kind. Texts are copied once into blocks that the store owns; cells
// and list items only point at them, so a record costs a row of small cells
// and no allocation of its own.
//
// A list item or map text stored as kNullEntry (record.h) is null.
//
// A list is a run of items in its column. Records that show a list grown
// from the one an earlier record showed (a Filldown List) share that run,
// each with its own length: the store grows with what was captured, not with
// what the records show. A list item may be null, a text that is not there
// (written as JSON null). Cells of records already stored may be written
// again while a parse runs (SetCell), e.g. to fill them up.
//
// Thread safety: none; a const store may be read by several threads.
#ifndef TEXTFSM_RECORD_STORE_H_
#define TEXTFSM_RECORD_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "textfsm/record.h"

namespace textfsm {

class RecordStore {
 public:
  // A text of a cell or list item; data is nullptr only for a null item.
  using Text = std::string_view;

  struct Column {
    std::string name;
    ValueKind kind = ValueKind::kText;
    std::vector<std::string> keys;  // a map's inner names, in name order
  };

  // What a cell holds: a text (data, size), or a run of the column's items
  // (first, count; a map is a run of one).
  struct Cell {
    uint64_t first = 0;
    uint64_t count = 0;
    const char* data = nullptr;
  };

  RecordStore() = default;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;

  // Sets the columns; only while the store is empty.
  void SetColumns(std::vector<Column> columns);
  const std::vector<Column>& columns() const { return columns_; }
  size_t size() const { return columns_.empty() ? 0 : cells_.size() / columns_.size(); }

  // Lists stored from now on share nothing with those stored before (the
  // lineages of a new parse may repeat those of an earlier one).
  void ForgetLineages() {
    for (Items& items : items_) items.has_lineage = false;
  }

  // Adds a record of empty cells and returns its index.
  size_t AddRecord();

  // Cell writers, each for the kind of its column. lineage names the list a
  // Filldown List grows: a list of the same lineage as the one last stored
  // in its column extends it (it holds those items and then more).
  void SetText(size_t record, size_t column, std::string_view text);
  void SetTextList(size_t record, size_t column, uint64_t lineage,
                   const std::vector<std::string>& list);
  void SetMap(size_t record, size_t column, const TextMap& map);
  void SetMapList(size_t record, size_t column, uint64_t lineage,
                  const std::vector<TextMap>& maps);

  const Cell& cell(size_t record, size_t column) const {
    return cells_[record * columns_.size() + column];
  }
  void SetCell(size_t record, size_t column, const Cell& cell) {
    cells_[record * columns_.size() + column] = cell;
  }
  static bool IsEmpty(const Cell& cell) { return cell.count == 0; }

  // Readers of a cell of the column's kind.
  Text text(const Cell& cell) const { return Text(cell.data, cell.count); }
  // Item i of a text list; texts j of the map item i (one item for a map).
  Text item(size_t column, const Cell& cell, size_t i) const {
    return items_[column].texts[cell.first + i];
  }
  Text map_text(size_t column, const Cell& cell, size_t i, size_t j) const {
    return items_[column].texts[(cell.first + i) * columns_[column].keys.size() + j];
  }

  // Texts kept for the lists and maps of column (a map item counts its keys).
  size_t stored_texts(size_t column) const { return items_[column].texts.size(); }

  // The record as a map from Value name to value (null items as kNullEntry).
  Record ToRecord(size_t record) const;

 private:
  struct Items {
    std::vector<Text> texts;  // a map item is keys.size() texts in a row
    uint64_t lineage = 0;     // of the list whose items end the column
    uint64_t lineage_first = 0;
    uint64_t lineage_count = 0;
    bool has_lineage = false;
  };

  Text keep(std::string_view text);
  // Starts (or continues) the run of a list of count items in column; returns
  // the items to append, from the first one not already stored.
  uint64_t beginList(size_t column, uint64_t lineage, uint64_t count, Cell* cell);

  std::vector<Column> columns_;
  std::vector<Cell> cells_;
  std::vector<Items> items_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* block_ = nullptr;
  size_t block_left_ = 0;
  size_t block_size_ = 0;
};

}  // namespace textfsm

#endif  // TEXTFSM_RECORD_STORE_H_
