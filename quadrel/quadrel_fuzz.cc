// Fuzzes the template-and-input path: the data is a template, a NUL byte and
// the device output, which become the files of a template directory and an
// input file that quadrel's run reads. Whatever the engine makes of them,
// the result must be one well-formed JSON line, by default and with -compat
// (whose records may hold nulls).
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

#include "quadrel/parse_textfsm.h"
#include "quadrel/testsupport/json_reader.h"

namespace {

const std::string& directory() {
  static const std::string dir = [] {
    char name[] = "/tmp/quadrel_fuzz.XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::string(name);
  }();
  return dir;
}

void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t split = bytes.find('\0');
  std::string_view template_text = bytes.substr(0, split);
  std::string_view input = split == std::string_view::npos ? "" : bytes.substr(split + 1);
  const std::string& dir = directory();
  writeFile(dir + "/v_o_c.textfsm", template_text);
  writeFile(dir + "/input", input);
  for (bool compat : {false, true}) {
    quadrel::Options options;
    options.compat = compat;
    const quadrel::RunOutcome outcome =
        quadrel::parseTextFSM(dir + "/input", "c", "o", "v", dir, options);
    std::string line;
    quadrel::WriteRunLine(outcome, [&](std::string_view piece) {
      line.append(piece);
      return true;
    });
    if (line.empty() || line.back() != '\n' ||
        !quadrel::testsupport::ParseJson(line.substr(0, line.size() - 1)).ok()) {
      std::abort();
    }
  }
  return 0;
}
