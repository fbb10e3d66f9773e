// The JSON form of the records of a run, and the view of record stores it
// is written from.
//
// A RecordsView is the list of records a run shows, as cells of one or more
// record stores (textfsm/record_store.h) that it does not own: every
// record of one store (WholeStore), or records joined from the stores of
// several templates (MergeRecords, merge.h). Each column shown is a column
// of one of the stores; a shown record takes each column's cell from one
// record of that column's store, or the empty value of the column's kind
// when that store has no record for it.
//
// The JSON is an array of objects in the view's order; each object has
// every column name as a key, in ascending byte order. Texts become strings,
// lists arrays of strings, maps objects, and lists of maps arrays of
// objects; empty ones are "", [], {} and []; a null list item or map text
// is null.
//
// Thread safety: a view is a plain value over stores that must outlive it;
// WriteRecordsJson only reads.
#ifndef QUADREL_RECORDS_H_
#define QUADREL_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "textfsm/record_store.h"

namespace quadrel {

struct RecordsView {
  // The record of a store that a shown record has none of.
  static constexpr size_t kNoRecord = SIZE_MAX;

  struct Column {
    size_t store = 0;   // index into stores
    size_t column = 0;  // the column of that store
  };

  std::vector<const textfsm::RecordStore*> stores;
  // In ascending byte order of their names, each name once.
  std::vector<Column> columns;
  size_t size = 0;  // records shown
  // The record of store s behind shown record r is
  // rows[r * stores.size() + s] (or kNoRecord); when rows is empty, it is r.
  std::vector<size_t> rows;

  size_t Row(size_t record, size_t store) const {
    return rows.empty() ? record : rows[record * stores.size() + store];
  }
};

// Every record of store, as it is.
RecordsView WholeStore(const textfsm::RecordStore& store);

// Writes the JSON text of view in pieces: appends to *out and hands it to
// flush whenever it holds kRecordsPiece bytes or more; what is left at the
// end stays in *out. flush takes what it is given (and empties *out); false
// from it stops the writing, and WriteRecordsJson returns false.
inline constexpr size_t kRecordsPiece = 64 * 1024;
bool WriteRecordsJson(const RecordsView& view, std::string* out,
                      const std::function<bool(std::string*)>& flush);

}  // namespace quadrel

#endif  // QUADREL_RECORDS_H_
