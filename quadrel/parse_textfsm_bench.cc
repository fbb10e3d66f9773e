// In-process costs of the front end on a 20 MB interface table: a whole run
// (reading the input file, the engine, the JSON line written in pieces to a
// sink), and the JSON encoding of the same records alone, so that the front
// end's share of a large run can be read off.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "platform/file/file.h"
#include "quadrel/parse_textfsm.h"
#include "quadrel/records.h"
#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace {

const char kTemplateDir[] = SOURCE_DIR_FOR_BENCH "/quadrel/templates";

std::string largeTable() {
  std::string text = "Interface              IP-Address      OK? Method Status                Protocol\n";
  char line[160];
  for (int i = 0; text.size() < 20 * 1024 * 1024; ++i) {
    std::snprintf(line, sizeof line,
                  "GigabitEthernet%d/%d/%-6d 10.%d.%d.%d      YES NVRAM  up                    up\n",
                  i % 8, i % 48, i, i % 250, (i / 250) % 250, i % 200 + 1);
    text += line;
  }
  return text;
}

const std::string& benchInput() {
  static const std::string input = largeTable();
  return input;
}

// The input as a file, removed when the program ends.
const std::string& benchInputFile() {
  static const std::string path = [] {
    char name[] = "/tmp/quadrel_parse_bench.XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    std::ofstream(name, std::ios::binary) << benchInput();
    std::atexit([] { unlink(benchInputFile().c_str()); });
    return std::string(name);
  }();
  return path;
}

void BM_Run(benchmark::State& state) {
  const std::string& input = benchInputFile();
  for (auto _ : state) {
    quadrel::RunOutcome outcome = quadrel::parseTextFSM(
        input, "show ip interface brief", "ios", "cisco", kTemplateDir);
    size_t written = 0;
    quadrel::WriteRunLine(outcome, [&](std::string_view piece) {
      written += piece.size();
      return true;
    });
    if (outcome.result.Success != 1) state.SkipWithError(outcome.result.Error.c_str());
    benchmark::DoNotOptimize(written);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchInput().size()));
}
BENCHMARK(BM_Run)->Unit(benchmark::kMillisecond);

void BM_RecordsJson(benchmark::State& state) {
  textfsm::TextFSM fsm;
  textfsm::ParserOutput parser;
  auto template_text =
      platform::ReadWholeFile(std::string(kTemplateDir) + "/cisco_ios_show_ip_interface_brief.textfsm");
  if (!template_text.ok() || !fsm.ParseString(*template_text).ok() ||
      !parser.ParseTextString(benchInput(), fsm, true).ok()) {
    state.SkipWithError("template did not parse");
    return;
  }
  const quadrel::RecordsView view = quadrel::WholeStore(parser.records());
  for (auto _ : state) {
    std::string piece;
    size_t written = 0;
    quadrel::WriteRecordsJson(view, &piece, [&](std::string* out) {
      written += out->size();
      out->clear();
      return true;
    });
    benchmark::DoNotOptimize(written += piece.size());
  }
  state.counters["records"] = static_cast<double>(view.size);
}
BENCHMARK(BM_RecordsJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
