#include "quadrel/input.h"

#include "platform/linereader/linereader.h"
#include "quadrel/readfile.h"

namespace quadrel {

platform::Result<std::string> ReadInputText(const std::string& inputfile, int stdin_fd) {
  if (!inputfile.empty()) return ReadWholeFile(inputfile);
  platform::LineReader reader(stdin_fd);
  std::string text;
  std::string_view line;
  bool first = true;
  while (reader.Next(&line)) {
    if (!first) text.push_back('\n');
    first = false;
    text.append(line);
  }
  if (!reader.status().ok()) {
    return platform::Status::Error("error reading stdin: " + reader.status().message());
  }
  return text;
}

}  // namespace quadrel
