// Reads quadrel's JSON output for tests into the document tree that the
// corpus support compares (textfsm/corpus/value.h).
//
// Thread safety: pure function.
#ifndef QUADREL_TESTSUPPORT_JSON_READER_H_
#define QUADREL_TESTSUPPORT_JSON_READER_H_

#include <string_view>

#include "platform/status/status.h"
#include "textfsm/corpus/value.h"

namespace quadrel::testsupport {

// Parses one JSON document (strings, numbers, true/false/null as scalars).
platform::Result<textfsm::corpus::Value> ParseJson(std::string_view text);

}  // namespace quadrel::testsupport

#endif  // QUADREL_TESTSUPPORT_JSON_READER_H_
