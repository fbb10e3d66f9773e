// The main loop reads one line at a time and hands it to checkLine, which
// asks the current state's matcher which rules can match and runs those in
// order: captures go to the Values first, then the record operator, then the
// line operator decides whether the next rule sees the same line.
#include "textfsm/parsetext.h"

#include <re2/re2.h>

#include "textfsm/matcher.h"
#include "textfsm/subject.h"

namespace textfsm {

struct ParserOutput::Scratch {
  std::vector<int> candidates;
  std::vector<re2::StringPiece> groups;
  std::vector<std::string_view> inner;
  MatchSubject subject;
  // The matcher of the state last looked up, and for which template.
  const TextFSM* fsm = nullptr;
  std::string state;
  const StateMatcher* matcher = nullptr;
};

ParserOutput::ParserOutput() : scratch_(std::make_unique<Scratch>()) {}
ParserOutput::~ParserOutput() = default;

platform::Status ParserOutput::ParseTextString(std::string_view text, TextFSM& fsm, bool eof) {
  platform::LineReader scanner(text);
  return ParseTextScanner(scanner, fsm, eof);
}

platform::Status ParserOutput::ParseTextReader(int fd, TextFSM& fsm, bool eof) {
  platform::LineReader scanner(fd);
  return ParseTextScanner(scanner, fsm, eof);
}

platform::Status ParserOutput::ParseTextScanner(platform::LineReader& scanner, TextFSM& fsm,
                                                bool eof) {
  line_num_ = 0;
  if (cur_state_name_.empty()) cur_state_name_ = "Start";
  // The template may have been compiled again, or be another one, since the
  // last parse: look the state up afresh.
  scratch_->matcher = nullptr;
  scratch_->fsm = nullptr;
  for (;;) {
    ++line_num_;
    std::string_view line;
    if (!scanner.Next(&line)) {
      if (!scanner.status().ok()) {
        return platform::Status::Error(std::to_string(line_num_) + " Line: Scanner Error " +
                                       scanner.status().message());
      }
      break;
    }
    RETURN_IF_ERROR(checkLine(line, fsm));
    if (cur_state_name_ == "End" || cur_state_name_ == "EOF") break;
  }
  if (cur_state_name_ != "End" && fsm.States.count("EOF") == 0 && eof) appendRecord(fsm);
  fillup(fsm);
  return platform::OkStatus();
}

platform::Status ParserOutput::checkLine(std::string_view line, TextFSM& fsm) {
  if (scratch_->fsm != &fsm || scratch_->state != cur_state_name_) {
    scratch_->fsm = &fsm;
    scratch_->state = cur_state_name_;
    scratch_->matcher = fsm.Matcher(cur_state_name_);
  }
  const StateMatcher* matcher = scratch_->matcher;
  if (matcher == nullptr) return platform::Status::Error("Unknown State " + cur_state_name_);
  std::vector<int>& candidates = scratch_->candidates;
  std::vector<re2::StringPiece>& groups = scratch_->groups;
  std::vector<std::string_view>& inner = scratch_->inner;
  MatchSubject& subject = scratch_->subject;
  subject.Reset(line);
  const bool exact = matcher->Candidates(subject.text(), &candidates);
  const re2::StringPiece text(subject.text().data(), subject.text().size());
  for (int index : candidates) {
    const CompiledRule& rule = matcher->rules()[index];
    // A rule that hands nothing to a Value need not run again when the
    // candidates are exact: it is known to match.
    if (rule.groups_needed > 0 || !exact) {
      groups.assign(rule.groups_needed, re2::StringPiece());
      if (!rule.re->Match(text, 0, text.size(), re2::RE2::UNANCHORED, groups.data(),
                          rule.groups_needed)) {
        continue;
      }
    }
    const auto captured = [&](int group) {
      if (group < 0 || groups[group].data() == nullptr) return std::string_view();
      return subject.Original(std::string_view(groups[group].data(), groups[group].size()));
    };
    for (const ValueBinding& binding : rule.bindings) {
      if (binding.value->IsMapValue()) {
        inner.clear();
        for (int group : binding.groups) inner.push_back(captured(group));
        binding.value->processMapValue(inner);
      } else {
        binding.value->processScalarValue(captured(binding.groups[0]));
      }
    }
    bool output = false;
    RETURN_IF_ERROR(handleOperations(*rule.rule, fsm, line, &output));
    if (!output) continue;
    if (!rule.rule->NewState.empty()) cur_state_name_ = rule.rule->NewState;
    return platform::OkStatus();
  }
  return platform::OkStatus();
}

platform::Status ParserOutput::handleOperations(const TextFSMRule& rule, TextFSM& fsm,
                                                std::string_view line, bool* output) {
  if (rule.RecordOp == "Record") {
    appendRecord(fsm);
  } else if (rule.RecordOp == "Clear") {
    clearRecord(fsm, false);
  } else if (rule.RecordOp == "Clearall") {
    clearRecord(fsm, true);
  }
  *output = false;
  if (rule.LineOp == "Error") {
    if (!rule.NewState.empty()) {
      return platform::Status::Error("Error: " + rule.NewState + ". Rule Line: " +
                                     std::to_string(rule.LineNum) + ". Input Line: " +
                                     std::string(line) + ".");
    }
    return platform::Status::Error("State Error raised. Rule Line: " +
                                   std::to_string(rule.LineNum) +
                                   ". Input Line: " + std::string(line));
  }
  *output = rule.LineOp != "Continue";
  return platform::OkStatus();
}

void ParserOutput::appendRecord(TextFSM& fsm) {
  for (const auto& [name, value] : fsm.Values) {
    if (value.onAppendRecord() == ON_RECORD_TYPE::SKIP_RECORD) return;
  }
  Record record;
  bool holds_something = false;
  for (const auto& [name, value] : fsm.Values) {
    record.emplace(name, value.getFinalValue());
    if (!TextFSMValue::isEmptyValue(value.curval)) holds_something = true;
  }
  if (holds_something) dict_.push_back(std::move(record));
  clearRecord(fsm, false);
}

void ParserOutput::clearRecord(TextFSM& fsm, bool all) {
  for (auto& [name, value] : fsm.Values) value.clearValue(all);
}

void ParserOutput::fillup(TextFSM& fsm) {
  std::vector<const std::string*> names;
  for (const auto& [name, value] : fsm.Values) {
    if (value.HasOption("Fillup")) names.push_back(&name);
  }
  if (names.empty()) return;
  std::map<std::string, ValueData> later;
  for (auto record = dict_.rbegin(); record != dict_.rend(); ++record) {
    for (const std::string* name : names) {
      const auto entry = record->find(*name);
      const bool empty = entry == record->end() || TextFSMValue::isEmptyValue(entry->second);
      if (empty) {
        if (const auto it = later.find(*name); it != later.end()) (*record)[*name] = it->second;
      } else {
        later.insert_or_assign(*name, entry->second);
      }
    }
  }
}

}  // namespace textfsm
