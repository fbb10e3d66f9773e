// The index's own CPU cost in one quadrel -index run: TemplateIndex::Parse
// of the file's text (read once, beforehand) and one Find, repeated, each
// repetition timed in the process's CPU time.
// Usage: quadrel_index_cost INDEX PLATFORM COMMAND [REPETITIONS]
// Prints the row found and the min and median of Parse, Find and both.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/file/file.h"
#include "quadrel/index.h"

namespace {

double cpuMs() {
  timespec now;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void report(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  std::printf("  %-11s min %.3f ms, median %.3f ms CPU\n", what, ms.front(), ms[ms.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s INDEX PLATFORM COMMAND [REPETITIONS]\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  const int repetitions = argc > 4 ? std::max(1, std::atoi(argv[4])) : 200;
  platform::Result<std::string> text = platform::ReadRegularFile(path, 16 << 20);
  if (!text.ok()) {
    std::fprintf(stderr, "%s\n", text.message().c_str());
    return 1;
  }
  std::vector<double> parse_ms, find_ms, both_ms;
  int line = 0;
  for (int i = 0; i < repetitions; ++i) {
    std::string copy = *text;  // the index keeps its text, as a run's read does
    const double start = cpuMs();
    platform::Result<quadrel::TemplateIndex> index =
        quadrel::TemplateIndex::Parse(std::move(copy), path);
    const double parsed = cpuMs();
    if (!index.ok()) {
      std::fprintf(stderr, "%s\n", index.message().c_str());
      return 1;
    }
    platform::Result<const quadrel::IndexRow*> row = index->Find(argv[2], argv[3]);
    const double found = cpuMs();
    if (!row.ok() || *row == nullptr) {
      std::fprintf(stderr, "no row: %s\n", row.ok() ? "none matches" : row.message().c_str());
      return 1;
    }
    line = (*row)->line;
    parse_ms.push_back(parsed - start);
    find_ms.push_back(found - parsed);
    both_ms.push_back(found - start);
  }
  std::printf("  %s: row at line %d, %d repetitions\n", path.c_str(), line, repetitions);
  report("Parse", parse_ms);
  report("Find", find_ms);
  report("Parse+Find", both_ms);
  return 0;
}
