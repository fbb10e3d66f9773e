// In-process costs of the front end on a 20 MB interface table: the engine
// run together with the JSON encoding (ParseWithTemplate), and the JSON
// encoding of the same records alone, so that the front end's share of a
// large run can be read off.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "quadrel/parse_textfsm.h"
#include "platform/file/file.h"
#include "quadrel/records.h"
#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace {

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

std::string benchTemplate() {
  auto text = platform::ReadWholeFile(SOURCE_DIR_FOR_BENCH
                                     "/quadrel/templates/cisco_ios_show_ip_interface_brief.textfsm");
  return text.ok() ? *text : std::string();
}

void BM_ParseWithTemplate(benchmark::State& state) {
  const std::string template_text = benchTemplate();
  for (auto _ : state) {
    quadrel::Result result = quadrel::ParseWithTemplate(template_text, benchInput());
    benchmark::DoNotOptimize(result.Output.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchInput().size()));
}
BENCHMARK(BM_ParseWithTemplate)->Unit(benchmark::kMillisecond);

void BM_RecordsJson(benchmark::State& state) {
  textfsm::TextFSM fsm;
  textfsm::ParserOutput parser;
  if (!fsm.ParseString(benchTemplate()).ok() ||
      !parser.ParseTextString(benchInput(), fsm, true).ok()) {
    state.SkipWithError("template did not parse");
    return;
  }
  for (auto _ : state) {
    std::string json = quadrel::RecordsJson(parser.Dict());
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["records"] = static_cast<double>(parser.Dict().size());
}
BENCHMARK(BM_RecordsJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
