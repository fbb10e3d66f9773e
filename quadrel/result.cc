/*
 * Builds failed results and encodes a result as one JSON line.
 */
#include "quadrel/result.h"

#include "platform/json/json.h"

namespace quadrel {

// Success and Output keep their defaults.
Result FailedResult(std::string message) {
  Result result;
  result.Error = std::move(message);
  return result;
}

std::string ResultLine(const Result& result) {
  std::string line;
  line.reserve(result.Output.size() + result.Error.size() + 48);
  line += "{\"success\":";
  line += std::to_string(result.Success);
  line += ",\"error\":";
  platform::json::AppendString(&line, result.Error);
  line += ",\"output\":";
  // Output is already JSON, so it goes in unescaped, unlike Error.
  line += result.Output;
  line += "}\n";
  return line;
}

}  // namespace quadrel
