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

#include <string>
#include <vector>

#include "textfsm/record.h"

namespace quadrel {

std::string RecordsJson(const std::vector<textfsm::Record>& records);

}  // namespace quadrel

#endif  // QUADREL_RECORDS_H_
