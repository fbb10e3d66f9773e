// The main loop reads one line at a time and hands it to checkLine, which
// asks the current state's matcher which rules can match and runs those in
// order: captures go to the Values first, then the record operator, then the
// line operator decides whether the next rule sees the same line.
#include "textfsm/parsetext.h"

#include <re2/re2.h>

#include <algorithm>
#include <optional>

#include "platform/pcre2/pcre2.h"
#include "textfsm/expression.h"
#include "textfsm/matcher.h"
#include "textfsm/subject.h"
#include "textfsm/utils.h"

namespace textfsm {

// Working memory kept from line to line, so that the vectors reuse their allocations instead of
// growing anew for every line.
struct ParserOutput::Scratch {
  std::vector<int> candidates;
  std::vector<re2::StringPiece> groups;
  std::vector<std::string_view> inner;
  std::vector<bool> took_part;
  std::vector<std::string_view> backtracking_groups;
  // The backtracking work of this parse so far, and PCRE2's buffers.
  platform::pcre2::MatchBudget budget;
  platform::pcre2::MatchScratch backtracking_scratch;
  MatchSubject subject;
  // The matcher of the state last looked up, and for which template.
  const TextFSM* fsm = nullptr;
  // A copy of the name rather than a reference, since it is compared with cur_state_name_ after
  // that has changed.
  std::string state;
  const StateMatcher* matcher = nullptr;
};

ParserOutput::ParserOutput() : scratch_(std::make_unique<Scratch>()) {
  // There is at least one store from the start, so stores_.back() is valid everywhere below.
  stores_.push_back(std::make_unique<RecordStore>());
}
ParserOutput::~ParserOutput() = default;

platform::Status ParserOutput::ParseTextString(std::string_view text, const TextFSM& fsm,
                                               bool eof) {
  platform::LineReader scanner(text);
  return ParseTextScanner(scanner, fsm, eof);
}

// Decides whether this parse adds to the last store or needs another: records of one store share
// one set of columns.
void ParserOutput::setColumns(const TextFSM& fsm) {
  std::vector<RecordStore::Column> columns;
  for (const TextFSMValue* value : fsm.value_list()) {
    RecordStore::Column column{value->Name, value->Kind(), value->group_names()};
    // Sorted so that the order of the group names does not count: keys b, a and a, b compare as
    // the same column.
    std::sort(column.keys.begin(), column.keys.end());
    columns.push_back(std::move(column));
  }
  const auto same = [](const RecordStore::Column& a, const RecordStore::Column& b) {
    return a.name == b.name && a.kind == b.kind && a.keys == b.keys;
  };
  RecordStore& last = *stores_.back();
  last.ForgetLineages();
  if (std::equal(columns.begin(), columns.end(), last.columns().begin(), last.columns().end(),
                 same)) {
    return;
  }
  // A store with records keeps its old columns and a new one is opened behind it; one without
  // records just has its columns replaced.
  if (last.size() > 0) stores_.push_back(std::make_unique<RecordStore>());
  stores_.back()->SetColumns(std::move(columns));
}

void ParserOutput::bindValues(const TextFSM& fsm) {
  // With the same compiled template the Values carry over from the previous call, so a text can be
  // parsed in several pieces. Another compile id resets them, since the old states may not fit the
  // new Values.
  if (values_compile_ == fsm.compile_id()) return;
  values_compile_ = fsm.compile_id();
  // One state per Value in value_list() order, which is the order ValueBinding::index and the
  // store's columns count in.
  values_.assign(fsm.value_list().size(), ValueState());
}

platform::Status ParserOutput::ParseTextScanner(platform::LineReader& scanner,
                                                const TextFSM& fsm, bool eof) {
  setColumns(fsm);
  bindValues(fsm);
  line_num_ = 0;
  // Only the first parse begins at Start; a later call goes on in the state where the last one
  // stopped, though line numbers begin again at 1.
  if (cur_state_name_.empty()) cur_state_name_ = "Start";
  // The template may have been compiled again, or be another one, since the
  // last parse: look the state up afresh.
  scratch_->matcher = nullptr;
  scratch_->fsm = nullptr;
  // The budget is shared by all lines and rules of this call and renewed for the next.
  scratch_->budget = platform::pcre2::MatchBudget();
  for (;;) {
    ++line_num_;
    std::string_view line;
    // Next returns false both at the end of the text and on a failure; the status tells them
    // apart. The number was already raised, so the error names the line that could not be read.
    if (!scanner.Next(&line)) {
      if (!scanner.status().ok()) {
        return ScannerError(line_num_, scanner.status());
      }
      break;
    }
    // An error leaves at once, without the final record or the fill-up pass; records appended
    // earlier stay in the store.
    RETURN_IF_ERROR(checkLine(line, fsm));
    if (cur_state_name_ == "End" || cur_state_name_ == "EOF") break;
  }
  // The implicit last record. It is left out when the template went to End, when the template
  // defines an EOF state of its own, or when the caller passed eof as false because more text
  // follows.
  if (cur_state_name_ != "End" && fsm.States.count("EOF") == 0 && eof) appendRecord(fsm);
  // Under compat, fillupNow has already filled the earlier records as values arrived.
  if (!fsm.options().compat) fillup(fsm);
  return platform::OkStatus();
}

// Runs one line against the current state's rules until one of them ends the line or the
// candidates run out.
platform::Status ParserOutput::checkLine(std::string_view line, const TextFSM& fsm) {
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
  // Matching runs on subject.text(), not on line itself; captured() below takes each piece back
  // through Original() before a Value sees it.
  subject.Reset(line);
  const bool exact = matcher->Candidates(subject.text(), subject.ascii(), &candidates);
  // An empty line still has an address, so that a group that matched the
  // empty text is told from one that took no part.
  const std::string_view line_text = subject.text().data() != nullptr ? subject.text() : "";
  const re2::StringPiece text(line_text.data(), line_text.size());
  const bool compat = fsm.options().compat;
  // The matcher and the candidates stay right for the whole loop, because the state changes only
  // just before returning.
  for (int index : candidates) {
    const CompiledRule& rule = matcher->rules()[index];
    if (rule.backtracking != nullptr) {
      std::vector<std::string_view>& found = scratch_->backtracking_groups;
      // Cleared for each rule, so that a group that takes no part cannot show the text an earlier
      // rule captured.
      found.assign(rule.groups_needed, std::string_view());
      const auto outcome =
          scratch_->budget.Match(*rule.backtracking, line_text, false, found.data(),
                                 rule.groups_needed, &scratch_->backtracking_scratch);
      // Running into a limit ends the parse with an error: treating it as a mismatch would
      // silently drop data. This outcome concerns a single match, the next one the sum over the
      // input.
      if (outcome == platform::pcre2::Regex::Outcome::kLimit) {
        return platform::Status::Error("Line " + std::to_string(rule.rule->LineNum) +
                                       ": match limit exceeded on input line " +
                                       std::to_string(line_num_));
      }
      if (outcome == platform::pcre2::Regex::Outcome::kBudgetSpent) {
        return platform::Status::Error("Line " + std::to_string(rule.rule->LineNum) +
                                       ": match limit for the whole input exceeded on input line " +
                                       std::to_string(line_num_));
      }
      if (outcome == platform::pcre2::Regex::Outcome::kNoMatch) continue;
      // Copied into the form RE2 fills, null pointers included, so that the code below serves both
      // engines.
      groups.resize(found.size());
      for (size_t g = 0; g < found.size(); ++g) {
        groups[g] = re2::StringPiece(found[g].data(), found[g].size());
      }
    } else if (rule.groups_needed > 0 || !exact) {
      // A rule that hands nothing to a Value need not run again when the
      // candidates are exact: it is known to match.
      groups.assign(rule.groups_needed, re2::StringPiece());
      // The Unicode program is asked for only on a line with other than ASCII characters, which
      // puts off its compilation until then.
      const re2::RE2& re =
          rule.unicode != nullptr && !subject.ascii() ? *rule.unicode->re2_unicode() : *rule.re;
      if (!re.Match(text, 0, text.size(), re2::RE2::UNANCHORED, groups.data(),
                    rule.groups_needed)) {
        continue;
      }
    }
    // Returns empty text for a group that took no part and for -1, the mark of an inner name the
    // expression lacks. Where that differs from matching empty text, took_part tells: it looks at
    // the pointer, not the length.
    const auto captured = [&](int group) {
      if (group < 0 || groups[group].data() == nullptr) return std::string_view();
      return subject.Original(std::string_view(groups[group].data(), groups[group].size()));
    };
    const auto took_part = [&](int group) {
      return group >= 0 && groups[group].data() != nullptr;
    };
    // Captures are stored before the operators run, so a rule with Record saves what it captured
    // on this very line.
    for (const ValueBinding& binding : rule.bindings) {
      const TextFSMValue& value = *binding.value;
      ValueState& state = values_[binding.index];
      if (compat) {
        if (value.is_map()) {
          inner.clear();
          scratch_->took_part.clear();
          for (int group : binding.groups) {
            inner.push_back(captured(group));
            scratch_->took_part.push_back(took_part(group));
          }
          value.ProcessMapValueCompat(state, inner, scratch_->took_part);
        } else {
          value.ProcessScalarValueCompat(state, captured(binding.groups[0]),
                                         took_part(binding.groups[0]));
        }
        // Done before the record operator, so only records already in the store are filled; the
        // one being collected has its value in values_.
        if (value.fillup()) fillupNow(binding.index);
        continue;
      }
      if (value.is_map()) {
        inner.clear();
        for (int group : binding.groups) inner.push_back(captured(group));
        value.processMapValue(state, inner);
      } else {
        value.processScalarValue(state, captured(binding.groups[0]));
      }
    }
    bool output = false;
    RETURN_IF_ERROR(handleOperations(*rule.rule, fsm, line, &output));
    // With Continue the next candidate sees the same line, with the Values as this rule left them.
    if (!output) continue;
    if (!rule.rule->NewState.empty()) cur_state_name_ = rule.rule->NewState;
    // The first rule that does not continue ends the line, so rule order decides when several
    // match.
    return platform::OkStatus();
  }
  // Getting here is no error: a line that no rule matches is passed over and the state stays.
  return platform::OkStatus();
}

platform::Status ParserOutput::handleOperations(const TextFSMRule& rule, const TextFSM& fsm,
                                                std::string_view line, bool* output) {
  // The record operator comes before the line operator, so a rule with Record and Error has its
  // record handled before the parse fails.
  if (rule.RecordOp == "Record") {
    appendRecord(fsm);
  } else if (rule.RecordOp == "Clear") {
    clearRecord(fsm, false);
  } else if (rule.RecordOp == "Clearall") {
    clearRecord(fsm, true);
  }
  *output = false;
  if (rule.LineOp == "Error") {
    // For Error, NewState holds the message to report and not a state to enter.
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

namespace {

// Writes value into the cell of record and column; an absent value is the
// empty one of its kind, as a new cell is.
void storeValue(RecordStore& store, size_t record, size_t column, const ValueState& state,
                const std::optional<ValueData>& final_value) {
  if (!final_value.has_value()) return;
  // The alternative held by the variant selects the setter, so it has to suit the kind the column
  // was given in setColumns.
  if (const auto* text = std::get_if<std::string>(&*final_value)) {
    store.SetText(record, column, *text);
  } else if (const auto* list = std::get_if<std::vector<std::string>>(&*final_value)) {
    store.SetTextList(record, column, state.list_lineage, *list);
  } else if (const auto* map = std::get_if<TextMap>(&*final_value)) {
    store.SetMap(record, column, *map);
  } else if (const auto* maps = std::get_if<std::vector<TextMap>>(&*final_value)) {
    store.SetMapList(record, column, state.list_lineage, *maps);
  }
}

}  // namespace

// Asks every Value first and adds a row only afterwards, so a refused record leaves no
// half-written row behind.
void ParserOutput::appendRecord(const TextFSM& fsm) {
  RecordStore& store = *stores_.back();
  const std::vector<const TextFSMValue*>& values = fsm.value_list();
  const bool compat = fsm.options().compat;
  bool holds_something = false;
  for (size_t i = 0; i < values.size(); ++i) {
    const TextFSMValue& value = *values[i];
    if (value.onAppendRecord(values_[i]) == ON_RECORD_TYPE::SKIP_RECORD) {
      // By default a refusal leaves the Values as they are, and later lines can still complete the
      // record.
      if (compat) clearRecord(fsm, false);
      return;
    }
    // Under compat a remembered Filldown value counts as well.
    if (!TextFSMValue::isEmptyValue(compat ? value.getFinalValue(values_[i])
                                           : values_[i].curval)) {
      holds_something = true;
    }
  }
  if (holds_something) {
    const size_t record = store.AddRecord();
    for (size_t i = 0; i < values.size(); ++i) {
      // Final values are written even where curval alone decided above, so a saved record still
      // gets its remembered values.
      storeValue(store, record, i, values_[i], values[i]->getFinalValue(values_[i]));
    }
  }
  // Also reached when nothing was saved, so that the next record starts from cleared Values either
  // way.
  clearRecord(fsm, false);
}

// Fills upwards from the last record and stops at the first one that has a value. With a, empty,
// empty in the column and a new value b, records 2 and 1 get b, record 0 ends the walk, and the
// column reads a, b, b.
void ParserOutput::fillupNow(size_t index) {
  const ValueState& state = values_[index];
  // An empty value has nothing to give, and storing it would leave the cells empty.
  if (TextFSMValue::isEmptyValue(state.curval)) return;
  RecordStore& store = *stores_.back();
  // The value is stored once, in the nearest empty record; the others share
  // its cell.
  std::optional<RecordStore::Cell> cell;
  // The test comes before the decrement, so the body sees size - 1 down to 0. An empty store runs
  // no round, and the unsigned index is not used after wrapping.
  for (size_t record = store.size(); record-- > 0;) {
    if (!RecordStore::IsEmpty(store.cell(record, index))) return;
    if (!cell.has_value()) {
      storeValue(store, record, index, state, state.curval);
      cell = store.cell(record, index);
    } else {
      store.SetCell(record, index, *cell);
    }
  }
}

void ParserOutput::clearRecord(const TextFSM& fsm, bool all) {
  const std::vector<const TextFSMValue*>& values = fsm.value_list();
  // Each Value decides for itself what survives: all is true only for Clearall, while Clear and
  // the clearing after a record pass false.
  for (size_t i = 0; i < values.size(); ++i) values[i]->clearValue(values_[i], all);
}

// One pass from the last record to the first for all Fillup columns together. A column of empty,
// a, empty, b, empty becomes a, a, b, b, empty: the last cell has no later value to take.
void ParserOutput::fillup(const TextFSM& fsm) {
  std::vector<size_t> columns;
  const std::vector<const TextFSMValue*>& values = fsm.value_list();
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i]->fillup()) columns.push_back(i);
  }
  if (columns.empty()) return;
  RecordStore& store = *stores_.back();
  // The value of each Fillup column in the nearest later record that has one.
  std::vector<std::optional<RecordStore::Cell>> later(columns.size());
  for (size_t record = store.size(); record-- > 0;) {
    for (size_t i = 0; i < columns.size(); ++i) {
      const RecordStore::Cell& cell = store.cell(record, columns[i]);
      if (!RecordStore::IsEmpty(cell)) {
        // Replaces the remembered cell, so records further up take the nearest value below them
        // and not the last one in the store.
        later[i] = cell;
      } else if (later[i].has_value()) {
        store.SetCell(record, columns[i], *later[i]);
      }
    }
  }
}

// Goes through the stores in the order they were opened, so records come out in the order they
// were appended. After a change of template their columns may differ from one record to the next.
std::vector<Record> ParserOutput::Dict() const {
  std::vector<Record> records;
  for (const auto& store : stores_) {
    for (size_t i = 0; i < store->size(); ++i) records.push_back(store->ToRecord(i));
  }
  return records;
}

}  // namespace textfsm
