// Result: the answer of one quadrel run, and its one-line JSON form.
//
// Output holds JSON text already (the records' array, or "[]" on every
// failure) and is inserted into the line unchanged.
//
// Thread safety: plain values.
#ifndef QUADREL_RESULT_H_
#define QUADREL_RESULT_H_

#include <cstdint>
#include <string>

namespace quadrel {

struct Result {
  int64_t Success = 0;    // 1 when the text was parsed
  std::string Error;      // empty on success
  std::string Output = "[]";
};

Result FailedResult(std::string message);

// {"success":N,"error":"...","output":...} and a line feed, in that key
// order, with no white space between tokens.
std::string ResultLine(const Result& result);

}  // namespace quadrel

#endif  // QUADREL_RESULT_H_
