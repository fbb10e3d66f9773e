// ParserOutput: runs a compiled TextFSM over a device's output and collects
// the records.
//
// The parse is a line-driven state machine: in the current state the rules
// are tried in order on each line; the first matching rules assign their
// captures to the template's Values, save or clear the record, and change
// state. "End" and "EOF" stop the parse; with eof set, the record being
// built when the input ends is saved too (unless the template declares an
// EOF state or the parse went to "End"). Fillup Values are filled in last.
//
// Everything a parse changes is its own: the records, the line number, the
// current state, and what each Value holds (a ValueState per Value of the
// template, value.h). The compiled template is only read.
//
// A ParserOutput may be parsed with again: records are appended and the parse
// continues in the state where the last one stopped, and, with the same
// compiled template, with what the Values held when it stopped (another
// template, or the same one compiled again, starts them afresh). The records
// are kept compactly (record_store.h); Fillup Values fill the records made
// with the same template.
//
// Thread safety: a ParserOutput serves one parse at a time. Parses with
// ParserOutputs of their own may share one compiled TextFSM, on any threads.
#ifndef TEXTFSM_PARSETEXT_H_
#define TEXTFSM_PARSETEXT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linereader/linereader.h"
#include "platform/status/status.h"
#include "textfsm/record.h"
#include "textfsm/record_store.h"
#include "textfsm/textfsm.h"

namespace textfsm {

class ParserOutput {
 public:
  ParserOutput();
  ~ParserOutput();
  ParserOutput(const ParserOutput&) = delete;
  ParserOutput& operator=(const ParserOutput&) = delete;

  platform::Status ParseTextString(std::string_view text, const TextFSM& fsm, bool eof);
  platform::Status ParseTextScanner(platform::LineReader& scanner, const TextFSM& fsm, bool eof);

  // The records made so far with the template of the last parse, in the
  // order made.
  const RecordStore& records() const { return *stores_.back(); }
  // All records made so far as maps from Value name to value.
  std::vector<Record> Dict() const;
  int64_t line_num() const { return line_num_; }
  const std::string& cur_state_name() const { return cur_state_name_; }

 private:
  platform::Status checkLine(std::string_view line, const TextFSM& fsm);
  // Sets *output when the line is finished (the line operator is not Continue).
  platform::Status handleOperations(const TextFSMRule& rule, const TextFSM& fsm,
                                    std::string_view line, bool* output);
  void setColumns(const TextFSM& fsm);
  // Starts the Values' accumulators afresh unless fsm is the compile that
  // the last parse ran.
  void bindValues(const TextFSM& fsm);
  void appendRecord(const TextFSM& fsm);
  void clearRecord(const TextFSM& fsm, bool all);
  void fillup(const TextFSM& fsm);
  // Under compat: the Fillup Value at index (of value_list()) that just got
  // a non-empty value writes it into the earlier records that are empty for
  // it, back to the first that holds one.
  void fillupNow(size_t index);

  struct Scratch;  // buffers reused from line to line

  // One store per template parsed with, the last one in use.
  std::vector<std::unique_ptr<RecordStore>> stores_;
  int64_t line_num_ = 0;
  std::string cur_state_name_;
  // What each Value of the template holds, in the order of its value_list(),
  // and the compile they belong to (TextFSM::compile_id; 0: none yet).
  std::vector<ValueState> values_;
  uint64_t values_compile_ = 0;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace textfsm

#endif  // TEXTFSM_PARSETEXT_H_
