// What Options::compat costs, on templates and outputs of the shared corpus
// (the benchmarks skip when it is absent), each output repeated to about
// COMPAT_BENCH_MB (default 24) megabytes:
//   Default / Compat: a template RE2 accepts as written (show ip interface),
//     parsed without and with compat: the same work but for the Unicode
//     classes compat gives \s, \d and \w.
//   Lookaround: a template whose Value needs lookbehind (show lldp
//     neighbors), so its rules run on PCRE2, against Rewritten: the same
//     template with that Value written without lookaround, on RE2.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace textfsm {
namespace {

const std::string kCorpus = CORPUS_DIR "/ntc";

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t targetBytes() {
  const char* mb = std::getenv("COMPAT_BENCH_MB");
  return static_cast<size_t>(mb != nullptr ? std::atoi(mb) : 24) << 20;
}

// header once, then body again and again up to the target size.
std::string repeat(const std::string& header, const std::string& body) {
  std::string out = header;
  if (body.empty()) return out;
  const size_t target = targetBytes();
  while (out.size() < target) out += body;
  return out;
}

struct Workload {
  std::string tmpl, input;
};

const Workload& interfaces() {
  static const Workload* workload = [] {
    auto* w = new Workload;
    w->tmpl = readFile(kCorpus + "/ntc_templates/templates/cisco_ios_show_ip_interface.textfsm");
    const std::string raw =
        readFile(kCorpus + "/tests/cisco_ios/show_ip_interface/cisco_ios_show_ip_interface.raw");
    w->input = repeat("", raw.empty() || raw.back() == '\n' ? raw : raw + "\n");
    return w;
  }();
  return *workload;
}

const std::string kLookbehindValue = "(.{0,20}(?<! ))";
const std::string kPlainValue = "(.{0,19}[^ ])";

const Workload& neighbors(bool rewritten) {
  static const Workload* workloads = [] {
    auto* w = new Workload[2];
    w[0].tmpl = readFile(kCorpus + "/ntc_templates/templates/cisco_ios_show_lldp_neighbors.textfsm");
    w[1].tmpl = w[0].tmpl;
    const size_t at = w[1].tmpl.find(kLookbehindValue);
    if (at != std::string::npos) w[1].tmpl.replace(at, kLookbehindValue.size(), kPlainValue);
    const std::string raw = readFile(
        kCorpus + "/tests/cisco_ios/show_lldp_neighbors/cisco_ios_show_lldp_neighbors.raw");
    // The table's rows, repeated under its header.
    const size_t table = raw.find("Device ID");
    const size_t rows = raw.find('\n', table) + 1;
    const size_t end = raw.find("\n\nTotal");
    if (table != std::string::npos && end != std::string::npos) {
      w[0].input = repeat(raw.substr(0, rows), raw.substr(rows, end + 1 - rows));
    }
    w[1].input = w[0].input;
    return w;
  }();
  return workloads[rewritten ? 1 : 0];
}

void parse(benchmark::State& state, const Workload& workload, bool compat) {
  if (workload.tmpl.empty() || workload.input.empty()) {
    state.SkipWithError("no corpus at " CORPUS_DIR);
    return;
  }
  size_t records = 0;
  for (auto _ : state) {
    Options options;
    options.compat = compat;
    TextFSM fsm(options);
    if (platform::Status status = fsm.ParseString(workload.tmpl); !status.ok()) {
      state.SkipWithError(status.message().c_str());
      return;
    }
    ParserOutput output;
    if (platform::Status status = output.ParseTextString(workload.input, fsm, true); !status.ok()) {
      state.SkipWithError(status.message().c_str());
      return;
    }
    records = output.records().size();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * workload.input.size()));
  state.counters["records"] = static_cast<double>(records);
  state.counters["input_MiB"] = static_cast<double>(workload.input.size()) / (1 << 20);
}

void BM_Default(benchmark::State& state) { parse(state, interfaces(), false); }
void BM_Compat(benchmark::State& state) { parse(state, interfaces(), true); }
void BM_Lookaround(benchmark::State& state) { parse(state, neighbors(false), true); }
void BM_Rewritten(benchmark::State& state) { parse(state, neighbors(true), true); }
void BM_RewrittenDefault(benchmark::State& state) { parse(state, neighbors(true), false); }

BENCHMARK(BM_Default)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Compat)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Lookaround)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Rewritten)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RewrittenDefault)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace textfsm

BENCHMARK_MAIN();
