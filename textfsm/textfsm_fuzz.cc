// Compiles a template and runs it over an input. The fuzzer's data is the
// template text, a NUL byte, and the input text (all template when there is
// no NUL). Any template and any input must end in records or an error value.
// The parse is done twice, with and without the per-state RE2::Set that picks
// the candidate rules, and both must give the same records and error; and
// all of it once more under Options::compat (backtracking expressions, the
// collection's record rules).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace {

struct Outcome {
  bool compiled = false;
  std::string error;
  std::vector<textfsm::Record> records;
};

Outcome run(std::string_view tmpl, std::string_view input, bool use_sets, bool compat) {
  Outcome outcome;
  textfsm::Options options;
  options.compat = compat;
  textfsm::TextFSM fsm(options);
  fsm.set_use_rule_sets(use_sets);
  const platform::Status compiled = fsm.ParseString(tmpl);
  outcome.compiled = compiled.ok();
  outcome.error = compiled.message();
  if (!compiled.ok()) return outcome;
  textfsm::ParserOutput output;
  outcome.error = output.ParseTextString(input, fsm, true).message();
  outcome.records = output.Dict();
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string_view tmpl = all.substr(0, nul);
  const std::string_view input = nul == std::string_view::npos ? "" : all.substr(nul + 1);
  for (bool compat : {false, true}) {
    const Outcome with_sets = run(tmpl, input, true, compat);
    if (!with_sets.compiled) continue;
    const Outcome without = run(tmpl, input, false, compat);
    if (with_sets.error != without.error || with_sets.records != without.records) std::abort();
  }
  return 0;
}
