// Parses a large generated interface listing (a record every 30 lines or so)
// with a template of 28 rules, next to two floors that only match:
//   PlainLoop: each line tried against the rules' compiled expressions in
//     rule order, with submatches, up to the first matching rule that is not
//     "Continue";
//   SetFloor: the same, but one RE2::Set pass per line first tells which
//     rules can match, and only those are run for submatches.
// The engine benchmark also reports the peak resident set size against the
// size of the input and of the records.
//
// Compile and Expand: what compiling the template costs, without and with
// compat, and the part of it that expands the rules' references (one
// ReferenceExpander, every rule's match part).
//
// Size: TEXTFSM_BENCH_MB (default 24) megabytes of input.
#include <benchmark/benchmark.h>
#include <re2/re2.h>
#include <re2/set.h>
#include <malloc.h>
#include <sys/resource.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "textfsm/parsetext.h"
#include "textfsm/pytemplate.h"
#include "textfsm/textfsm.h"

namespace textfsm {
namespace {

// The blank line after the last Value ends that section and must stay. On a header line the first
// rule records what came before and, through Continue, lets the second rule capture from the same
// line. The closing "^." rule turns any other non-blank line into an error, so a line added to
// interface() needs a rule of its own here, placed above that one.
constexpr char kTemplate[] = R"(Value Required INTERFACE (\S+)
Value LINK_STATUS (.+?)
Value PROTOCOL_STATUS (.+?)
Value HARDWARE_TYPE ([\w ]+)
Value ADDRESS ([a-zA-Z0-9]+\.[a-zA-Z0-9]+\.[a-zA-Z0-9]+)
Value BIA ([a-zA-Z0-9]+\.[a-zA-Z0-9]+\.[a-zA-Z0-9]+)
Value DESCRIPTION (.+?)
Value IP_ADDRESS (\d+\.\d+\.\d+\.\d+)
Value PREFIX_LENGTH (\d+)
Value MTU (\d+)
Value BANDWIDTH (\d+\s+\w+)
Value DELAY (\d+\s+\S+)
Value ENCAPSULATION (\w+)
Value DUPLEX (([Ff]ull|[Aa]uto|[Hh]alf|[Aa]-).*?)
Value SPEED (.*?)
Value LAST_INPUT (.+?)
Value OUTPUT_HANG (.+?)
Value QUEUE_STRATEGY (.+)
Value INPUT_RATE (\d+)
Value OUTPUT_RATE (\d+)
Value INPUT_PACKETS (\d+)
Value INPUT_ERRORS (\d+)
Value CRC (\d+)
Value OUTPUT_PACKETS (\d+)
Value OUTPUT_ERRORS (\d+)

Start
  ^\S+\s+is\s+.+?,\s+line\s+protocol.*$$ -> Continue.Record
  ^${INTERFACE}\s+is\s+${LINK_STATUS},\s+line\s+protocol\s+is\s+${PROTOCOL_STATUS}\s*$$
  ^\s+Hardware\s+is\s+${HARDWARE_TYPE}\s*,\s+address\s+is\s+${ADDRESS}\s+\(bia\s+${BIA}\)\s*$$
  ^\s+Description:\s+${DESCRIPTION}\s*$$
  ^\s+Internet\s+address\s+is\s+${IP_ADDRESS}\/${PREFIX_LENGTH}\s*$$
  ^\s+MTU\s+${MTU}.*BW\s+${BANDWIDTH}.*DLY\s+${DELAY},\s*$$
  ^\s+reliability\s+\d+/\d+,.*$$
  ^\s+Encapsulation\s+${ENCAPSULATION},.+$$
  ^\s+Keepalive\s+set.*$$
  ^\s+${DUPLEX},\s+${SPEED},.+$$
  ^\s+ARP\s+type.*$$
  ^\s+Last\s+input\s+${LAST_INPUT},\s+output\s+\S+,\s+output\s+hang\s+${OUTPUT_HANG}\s*$$
  ^\s+Last\s+clearing.*$$
  ^\s+Input\s+queue:.*$$
  ^\s+Queueing\s+strategy:\s+${QUEUE_STRATEGY}\s*$$
  ^\s+Output\s+queue:.*$$
  ^\s+\d+\s+\w+\s+input\s+rate\s+${INPUT_RATE}\s+\w+/sec,\s+\d+\s+packets/sec\s*$$
  ^\s+\d+\s+\w+\s+output\s+rate\s+${OUTPUT_RATE}\s+\w+/sec,\s+\d+\s+packets/sec\s*$$
  ^\s+${INPUT_PACKETS}\s+packets\s+input,\s+\d+\s+bytes,\s+\d+\s+no\s+buffer\s*$$
  ^\s+Received\s+\d+\s+broadcasts.*$$
  ^\s+\d+\s+runts,.*$$
  ^\s+${INPUT_ERRORS}\s+input\s+errors,\s+${CRC}\s+CRC,.*$$
  ^\s+\d+\s+watchdog,.*$$
  ^\s+${OUTPUT_PACKETS}\s+packets\s+output,\s+\d+\s+bytes,\s+\d+\s+underruns\s*$$
  ^\s+${OUTPUT_ERRORS}\s+output\s+errors,.*$$
  ^\s+\d+\s+(unknown\s+protocol|output\s+buffer|lost\s+carrier|babbles).*$$
  ^\s*$$
  ^. -> Error
)";

// Returns one interface's listing of 29 lines, the last one blank. The text depends on i alone, so
// every run parses the same input.
std::string interface(int i) {
  const std::string n = std::to_string(i);
  // The modulus keeps the middle group at four digits: i = 8999 gives 9999, and i = 9000 starts
  // again at 1000.
  const std::string mac = "00a1." + std::to_string(1000 + i % 9000) + ".beef";
  return "GigabitEthernet0/" + n + " is up, line protocol is up\n"
         "  Hardware is iGbE, address is " + mac + " (bia " + mac + ")\n"
         "  Description: uplink to rack " + n + " port " + std::to_string(i % 48) + "\n"
         "  Internet address is 10." + std::to_string(i % 250) + "." +
         std::to_string(i / 250 % 250) + ".1/24\n"
         "  MTU 1500 bytes, BW 1000000 Kbit/sec, DLY 10 usec,\n"
         "     reliability 255/255, txload 1/255, rxload 1/255\n"
         "  Encapsulation ARPA, loopback not set\n"
         "  Keepalive set (10 sec)\n"
         "  Full Duplex, 1000Mbps, link type is auto, media type is RJ45\n"
         "  ARP type: ARPA, ARP Timeout 04:00:00\n"
         "  Last input 00:00:0" + std::to_string(i % 10) + ", output 00:00:01, output hang never\n"
         "  Last clearing of \"show interface\" counters never\n"
         "  Input queue: 0/75/0/0 (size/max/drops/flushes); Total output drops: 0\n"
         "  Queueing strategy: fifo\n"
         "  Output queue: 0/40 (size/max)\n"
         "  5 minute input rate " + std::to_string(i * 7 % 100000) + " bits/sec, 3 packets/sec\n"
         "  5 minute output rate " + std::to_string(i * 13 % 100000) + " bits/sec, 4 packets/sec\n"
         "     " + std::to_string(i * 1013) + " packets input, 998877 bytes, 0 no buffer\n"
         "     Received 12345 broadcasts (0 IP multicasts)\n"
         "     0 runts, 0 giants, 0 throttles\n"
         "     " + std::to_string(i % 3) + " input errors, " + std::to_string(i % 2) +
         " CRC, 0 frame, 0 overrun, 0 ignored\n"
         "     0 watchdog, 0 multicast, 0 pause input\n"
         "     " + std::to_string(i * 2027) + " packets output, 1234567 bytes, 0 underruns\n"
         "     0 output errors, 0 collisions, 1 interface resets\n"
         "     0 unknown protocol drops\n"
         "     0 babbles, 0 late collision, 0 deferred\n"
         "     0 lost carrier, 0 no carrier, 0 pause output\n"
         "     0 output buffer failures, 0 output buffers swapped out\n"
         "\n";
}

// On Linux ru_maxrss is in KiB. It is a high-water mark for the whole process, so it does not fall
// when memory is freed.
long peakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

long baseline_rss_kib = 0;

// Builds the input on the first call and hands out the same string afterwards. The string is not
// freed, so views into it hold until the process ends.
const std::string& benchInput() {
  static const std::string* input = [] {
    // Must be read before the text is allocated, because the peak would include the input from
    // then on.
    baseline_rss_kib = peakRssKiB();
    const char* env = std::getenv("TEXTFSM_BENCH_MB");
    // The shift turns megabytes into bytes: the default 24 becomes 25165824.
    const size_t target = static_cast<size_t>(env ? std::atol(env) : 24) << 20;
    auto* text = new std::string();
    // The loop below stops at the first listing that reaches the target, so it overshoots by less
    // than one listing. The spare 4096 bytes cover that, and the string does not reallocate while
    // growing.
    text->reserve(target + 4096);
    for (int i = 0; text->size() < target; ++i) *text += interface(i);
    return text;
  }();
  return *input;
}

// The views point into text, which must outlive them. Newlines are left out, and text after the
// last newline is dropped: "a\n\nb" gives "a" and "". The generated input ends in a newline, so it
// loses nothing.
std::vector<std::string_view> splitLines(const std::string& text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.emplace_back(text.data() + start, end - start);
  }
  return lines;
}

// One index serves all three members: rules[i], continues[i] and id i in set belong to the same
// rule of the Start state.
struct Floor {
  std::vector<std::unique_ptr<RE2>> rules;
  std::vector<bool> continues;
  std::unique_ptr<RE2::Set> set;
};

// The template is compiled by TextFSM only to get each rule's expanded expression, so the floors
// match with the same patterns as the engine. The RE2 objects keep their own copy of the pattern,
// so fsm may go at the end.
Floor makeFloor() {
  TextFSM fsm;
  if (!fsm.ParseString(kTemplate).ok()) std::abort();
  Floor floor;
  RE2::Options options;
  options.set_log_errors(false);
  // Unanchored, since the patterns carry their own "^".
  floor.set = std::make_unique<RE2::Set>(options, RE2::UNANCHORED);
  for (const TextFSMRule& rule : fsm.States.at("Start").rules) {
    floor.rules.push_back(std::make_unique<RE2>(rule.Regex, options));
    floor.continues.push_back(rule.LineOp == "Continue");
    // RE2::Set numbers its patterns from 0 in the order they are added, which keeps its ids equal
    // to the indexes in rules. Adding in another order, or skipping a rule, would break
    // BM_SetFloor.
    floor.set->Add(rule.Regex, nullptr);
  }
  // A set must be compiled before it can match, and takes no more patterns afterwards.
  if (!floor.set->Compile()) std::abort();
  return floor;
}

// Matches rule i on line with all its submatches; true when it matched.
bool matchRule(const Floor& floor, size_t i, std::string_view line,
               std::vector<re2::StringPiece>* groups) {
  const RE2& re = *floor.rules[i];
  // One more than the capturing groups, because slot 0 receives the whole match.
  const int n = re.NumberOfCapturingGroups() + 1;
  groups->resize(n);
  return re.Match(re2::StringPiece(line.data(), line.size()), 0, line.size(), RE2::UNANCHORED,
                  groups->data(), n);
}

void BM_PlainLoop(benchmark::State& state) {
  const std::vector<std::string_view> lines = splitLines(benchInput());
  const Floor floor = makeFloor();
  // Shared by all the matches, so its storage is reused instead of being allocated for each line.
  std::vector<re2::StringPiece> groups;
  for (auto _ : state) {
    size_t matched = 0;
    for (std::string_view line : lines) {
      for (size_t i = 0; i < floor.rules.size(); ++i) {
        if (!matchRule(floor, i, line, &groups)) continue;
        ++matched;
        // A header line matches rule 0, which continues, then rule 1, which ends the search, so it
        // adds 2 to matched. A blank line is tried against 27 rules before one takes it.
        if (!floor.continues[i]) break;
      }
    }
    // Uses the count, so that the compiler cannot drop the matching as dead code.
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchInput().size()));
}

void BM_SetFloor(benchmark::State& state) {
  const std::vector<std::string_view> lines = splitLines(benchInput());
  const Floor floor = makeFloor();
  std::vector<re2::StringPiece> groups;
  std::vector<int> candidates;
  for (auto _ : state) {
    size_t matched = 0;
    for (std::string_view line : lines) {
      candidates.clear();
      // False means that no rule matches the line, so there is nothing to run.
      if (!floor.set->Match(re2::StringPiece(line.data(), line.size()), &candidates)) continue;
      // The set reports its matches in no promised order, while the first matching rule has to
      // win. The catch-all "^." matches every non-empty line, and only sorting puts it, as rule
      // 27, behind the specific ones.
      std::sort(candidates.begin(), candidates.end());
      for (int i : candidates) {
        // The set tells which rules match but not where, so the expression is run again for its
        // submatches.
        if (!matchRule(floor, i, line, &groups)) continue;
        ++matched;
        if (!floor.continues[i]) break;
      }
    }
    benchmark::DoNotOptimize(matched);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * benchInput().size()));
}

size_t recordBytes(const std::vector<Record>& records) {
  size_t bytes = 0;
  for (const Record& record : records) {
    for (const auto& [name, value] : record) {
      bytes += name.size();
      // Only string values add their text; a value of another type counts by its name alone.
      if (const auto* text = std::get_if<std::string>(&value)) bytes += text->size();
    }
  }
  return bytes;
}

void BM_Engine(benchmark::State& state) {
  const std::string& input = benchInput();
  size_t records = 0, record_bytes = 0, record_heap = 0;
  for (auto _ : state) {
    // uordblks is the number of allocated bytes in use, so a later reading minus this one gives
    // what was allocated since and is still held.
    const size_t heap_before = mallinfo2().uordblks;
    // Compiled inside the loop, so each iteration times the compile as well as the parse.
    TextFSM fsm;
    if (!fsm.ParseString(kTemplate).ok()) std::abort();
    // On the heap so that reset() can free the records while the clock is stopped.
    auto output = std::make_unique<ParserOutput>();
    const platform::Status status = output->ParseTextString(input, fsm, true);
    if (!status.ok()) state.SkipWithError(status.message().c_str());
    state.PauseTiming();  // handing back the records is the caller's part
    // Read before output is freed. The difference also takes in the compiled template, which is
    // still alive here, and not the records alone.
    record_heap = mallinfo2().uordblks - heap_before;
    records = output->Dict().size();
    record_bytes = recordBytes(output->Dict());
    output.reset();
    state.ResumeTiming();
  }
  // Bytes over all iterations, from which the library works out the throughput. The counters below
  // hold the values of the last iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
  state.counters["records"] = static_cast<double>(records);
  state.counters["input_MiB"] = static_cast<double>(input.size()) / (1 << 20);
  state.counters["record_text_MiB"] = static_cast<double>(record_bytes) / (1 << 20);
  state.counters["record_heap_MiB"] = static_cast<double>(record_heap) / (1 << 20);
  state.counters["peak_rss_MiB"] = static_cast<double>(peakRssKiB()) / 1024;
  state.counters["rss_before_input_MiB"] = static_cast<double>(baseline_rss_kib) / 1024;
}

void BM_Compile(benchmark::State& state) {
  Options options;
  // The argument is 0 for the default rules and 1 for compat, as registered at the end.
  options.compat = state.range(0) != 0;
  for (auto _ : state) {
    TextFSM fsm(options);
    if (!fsm.ParseString(kTemplate).ok()) std::abort();
    benchmark::DoNotOptimize(fsm.States.size());
  }
}

void BM_Expand(benchmark::State& state) {
  const ReferenceRules rules = state.range(0) != 0 ? ReferenceRules::kCompat : ReferenceRules::kTemplate;
  TextFSM fsm;
  // This compile runs before the timed loop and only supplies the match parts and the Values'
  // templates, so its options do not depend on the argument.
  if (!fsm.ParseString(kTemplate).ok()) std::abort();
  std::map<std::string, std::string> vars_map;
  for (const auto& [name, value] : fsm.Values) vars_map.emplace(name, value.Template);
  std::vector<std::string> matches;
  for (const auto& [name, fsm_state] : fsm.States) {
    for (const TextFSMRule& rule : fsm_state.rules) matches.push_back(rule.Match);
  }
  for (auto _ : state) {
    // Built inside the timed loop, because a compile also builds one expander and uses it for all
    // its rules.
    const ReferenceExpander expander(vars_map, rules);
    for (const std::string& match : matches) {
      auto expanded = expander.Expand(match, 1);
      if (!expanded.ok()) std::abort();
      benchmark::DoNotOptimize(expanded->data());
    }
  }
}

// The engine runs first so that its peak memory is not the floors' line index.
BENCHMARK(BM_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
// Benchmarks run in the order they are registered. A fixed iteration count replaces the library's
// own search for one, which would repeat these long passes.
BENCHMARK(BM_SetFloor)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Compile)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Expand)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace textfsm

BENCHMARK_MAIN();
