// match_floor TEMPLATE INPUT: the matching floor of a quadrel run, as a
// whole process. It compiles TEMPLATE with the engine (so that it matches
// the same expressions), reads INPUT whole and, for each line, runs one
// RE2::Set pass over the current state's rules and, for the rules that hit,
// in rule order up to the first one that is not Continue, the submatches of
// the groups named after Values (a rule with none is not run again),
// following state changes. Nothing is built and nothing is written but the
// number of hits.
#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "textfsm/textfsm.h"

namespace {

struct FloorState {
  std::vector<const textfsm::TextFSMRule*> rules;
  std::vector<int> groups;  // per rule: submatches up to the last Value group
  std::unique_ptr<re2::RE2::Set> set;
};

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s TEMPLATE INPUT\n", argv[0]);
    return 2;
  }
  const std::string template_text = readFile(argv[1]);
  textfsm::TextFSM fsm;
  if (!fsm.ParseString(template_text).ok()) return 1;
  re2::RE2::Options options;
  options.set_log_errors(false);
  std::map<std::string, FloorState> states;
  for (const auto& [name, state] : fsm.States) {
    FloorState& floor = states[name];
    floor.set = std::make_unique<re2::RE2::Set>(options, re2::RE2::UNANCHORED);
    for (const textfsm::TextFSMRule& rule : state.rules) {
      floor.rules.push_back(&rule);
      int groups = 0;
      for (const auto& [index, group] : rule.compiled->CapturingGroupNames()) {
        if (fsm.Values.count(group) > 0) groups = std::max(groups, index + 1);
      }
      floor.groups.push_back(groups);
      floor.set->Add(rule.Regex, nullptr);
    }
    if (!floor.set->Compile()) return 1;
  }
  const std::string input = readFile(argv[2]);
  const FloorState* current = &states.at("Start");
  std::vector<int> candidates;
  std::vector<re2::StringPiece> groups;
  size_t hits = 0;
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    size_t length = end - start;
    if (length > 0 && input[start + length - 1] == '\r') --length;
    const re2::StringPiece line(input.data() + start, length);
    start = end + 1;
    candidates.clear();
    if (!current->set->Match(line, &candidates)) continue;
    std::sort(candidates.begin(), candidates.end());
    for (int i : candidates) {
      const textfsm::TextFSMRule& rule = *current->rules[i];
      const int n = current->groups[i];
      groups.resize(n);
      if (n > 0 &&
          !rule.compiled->Match(line, 0, line.size(), re2::RE2::UNANCHORED, groups.data(), n)) {
        continue;
      }
      ++hits;
      if (rule.LineOp == "Continue") continue;
      if (!rule.NewState.empty()) {
        const auto next = states.find(rule.NewState);
        if (next == states.end()) {
          std::printf("%zu\n", hits);
          return 0;
        }
        current = &next->second;
      }
      break;
    }
  }
  std::printf("%zu\n", hits);
  return 0;
}
