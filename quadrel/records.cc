/*
 * Turns a RecordsView into JSON text without building the whole text in memory. WriteRecordsJson
 * first prepares the quoted names of the columns and map keys, then walks the records, looks up
 * each cell through view.Row and appends it to the caller's buffer. That buffer is shared with
 * flush, which empties it between pieces, and the tail is left for the caller to write. The stores
 * are borrowed and must stay unchanged while this goes on.
 */
#include "quadrel/records.h"

#include "platform/json/json.h"

namespace quadrel {
namespace {

// A null data pointer marks a null entry; an empty text with a non-null pointer is written as "".
void appendText(std::string* out, textfsm::RecordStore::Text text) {
  if (text.data() == nullptr) {
    out->append("null");
  } else {
    platform::json::AppendString(out, text);
  }
}

const char* emptyJson(textfsm::ValueKind kind) {
  switch (kind) {
    case textfsm::ValueKind::kTextList:
    case textfsm::ValueKind::kMapList: return "[]";
    case textfsm::ValueKind::kMap: return "{}";
    case textfsm::ValueKind::kText: break;
  }
  return "\"\"";
}

}  // namespace

// Leaves rows empty, so Row maps each record to itself. Columns are taken in the store's order
// without sorting, so the store must already have them in ascending byte order.
RecordsView WholeStore(const textfsm::RecordStore& store) {
  RecordsView view;
  view.stores.push_back(&store);
  for (size_t c = 0; c < store.columns().size(); ++c) view.columns.push_back({0, c});
  view.size = store.size();
  return view;
}

bool WriteRecordsJson(const RecordsView& view, std::string* out,
                      const std::function<bool(std::string*)>& flush) {
  using textfsm::ValueKind;
  // Per column shown: its store, its store column, and "{"NAME": or
  // ,"NAME": before each cell, and the same for map keys.
  struct Shown {
    const textfsm::RecordStore* store;
    size_t store_index;
    size_t column;
    const textfsm::RecordStore::Column* shape;
    std::string prefix;
    std::vector<std::string> key_prefixes;
  };
  std::vector<Shown> shown;
  for (size_t c = 0; c < view.columns.size(); ++c) {
    const RecordsView::Column& column = view.columns[c];
    const textfsm::RecordStore* store = view.stores[column.store];
    const textfsm::RecordStore::Column& shape = store->columns()[column.column];
    // Names are escaped once per column here, not once per record. The first column's prefix also
    // opens the object: columns A and B give {"A": and ,"B":.
    Shown one{store, column.store, column.column, &shape,
              (c == 0 ? "{" : ",") + platform::json::Quote(shape.name) + ":", {}};
    for (size_t k = 0; k < shape.keys.size(); ++k) {
      one.key_prefixes.push_back((k == 0 ? "{" : ",") + platform::json::Quote(shape.keys[k]) + ":");
    }
    shown.push_back(std::move(one));
  }
  const auto append_map = [&](const Shown& column, const textfsm::RecordStore::Cell& cell,
                              size_t i) {
    // The opening brace is part of the first key's prefix, so a map without keys has to be written
    // whole.
    if (column.key_prefixes.empty()) {
      out->append("{}");
      return;
    }
    for (size_t k = 0; k < column.key_prefixes.size(); ++k) {
      out->append(column.key_prefixes[k]);
      appendText(out, column.store->map_text(column.column, cell, i, k));
    }
    out->push_back('}');
  };
  out->push_back('[');
  for (size_t r = 0; r < view.size; ++r) {
    if (r > 0) out->push_back(',');
    // With no columns there is no prefix to open the object, and the record becomes {}.
    if (shown.empty()) out->append("{");
    for (const Shown& column : shown) {
      out->append(column.prefix);
      // With two stores, record 3 and store 1 read rows[3 * 2 + 1], that is rows[7].
      const size_t row = view.Row(r, column.store_index);
      if (row == RecordsView::kNoRecord) {
        out->append(emptyJson(column.shape->kind));
        continue;
      }
      // Locals, which writes through out cannot change: the loops over
      // list items are the hot ones.
      const textfsm::RecordStore& store = *column.store;
      const size_t store_column = column.column;
      const textfsm::RecordStore::Cell cell = store.cell(row, store_column);
      switch (column.shape->kind) {
        case ValueKind::kText: appendText(out, store.text(cell)); break;
        case ValueKind::kTextList: {
          out->push_back('[');
          const size_t count = cell.count;
          for (size_t i = 0; i < count; ++i) {
            if (i > 0) out->push_back(',');
            appendText(out, store.item(store_column, cell, i));
            // Checked per item because one list may be far larger than a piece. A piece can
            // therefore end inside a record and is not valid JSON by itself.
            if (out->size() >= kRecordsPiece && !flush(out)) return false;
          }
          out->push_back(']');
          break;
        }
        case ValueKind::kMap:
          if (cell.count == 0) {
            out->append("{}");
          } else {
            append_map(column, cell, 0);
          }
          break;
        case ValueKind::kMapList:
          out->push_back('[');
          for (size_t i = 0; i < cell.count; ++i) {
            if (i > 0) out->push_back(',');
            append_map(column, cell, i);
            if (out->size() >= kRecordsPiece && !flush(out)) return false;
          }
          out->push_back(']');
          break;
      }
    }
    out->push_back('}');
    // Text and map cells are checked here, once the record is complete, so kRecordsPiece is the
    // least size of a flushed piece and not a limit.
    if (out->size() >= kRecordsPiece && !flush(out)) return false;
  }
  // Comes after the last check, so *out is never empty on success; an empty view leaves "[]" there
  // without a call to flush.
  out->push_back(']');
  return true;
}

}  // namespace quadrel
