// The JSON form of the records of a parse.
//
// An array of objects in the order the records were made; each object has
// every Value name as a key, in ascending byte order. Texts become strings,
// lists arrays of strings, maps objects, and lists of maps arrays of
// objects; empty ones are "", [], {} and [].
//
// Thread safety: pure function.
#ifndef QUADREL_RECORDS_H_
#define QUADREL_RECORDS_H_

#include <functional>
#include <string>
#include <vector>

#include "textfsm/record.h"
#include "textfsm/record_store.h"

namespace quadrel {

std::string RecordsJson(const std::vector<textfsm::Record>& records);

// The same text from a record store (a null list item as null).
std::string RecordsJson(const textfsm::RecordStore& store);

// Writes the same text in pieces: appends to *out and hands it to flush
// whenever it holds kRecordsPiece bytes or more; what is left at the end
// stays in *out. flush takes what it is given (and empties *out); false
// from it stops the writing, and WriteRecordsJson returns false.
inline constexpr size_t kRecordsPiece = 64 * 1024;
bool WriteRecordsJson(const textfsm::RecordStore& store, std::string* out,
                      const std::function<bool(std::string*)>& flush);

}  // namespace quadrel

#endif  // QUADREL_RECORDS_H_
