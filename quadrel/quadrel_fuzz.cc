// Fuzzes the template-and-input path: the data is a template, a NUL byte and
// the device output. Whatever the engine makes of it, the result must be one
// well-formed JSON line, by default and with -compat (whose records may hold
// nulls).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quadrel/parse_textfsm.h"
#include "quadrel/result.h"
#include "quadrel/testsupport/json_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t split = bytes.find('\0');
  std::string_view template_text = bytes.substr(0, split);
  std::string_view input = split == std::string_view::npos ? "" : bytes.substr(split + 1);
  for (bool compat : {false, true}) {
    quadrel::Options options;
    options.compat = compat;
    const std::string line =
        quadrel::ResultLine(quadrel::ParseWithTemplate(template_text, input, options));
    if (line.back() != '\n' ||
        !quadrel::testsupport::ParseJson(line.substr(0, line.size() - 1)).ok()) {
      std::abort();
    }
  }
  return 0;
}
