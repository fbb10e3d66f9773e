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
// A ParserOutput may be parsed with again: records are appended and the parse
// continues in the state where the last one stopped. The records are kept
// compactly (record_store.h); Fillup Values fill the records made with the
// same template.
//
// Thread safety: none; neither the ParserOutput nor the TextFSM may be used by
// two parses at once.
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

  platform::Status ParseTextString(std::string_view text, TextFSM& fsm, bool eof);
  platform::Status ParseTextScanner(platform::LineReader& scanner, TextFSM& fsm, bool eof);

  // The records made so far with the template of the last parse, in the
  // order made.
  const RecordStore& records() const { return *stores_.back(); }
  // All records made so far as maps from Value name to value.
  std::vector<Record> Dict() const;
  int64_t line_num() const { return line_num_; }
  const std::string& cur_state_name() const { return cur_state_name_; }

 private:
  platform::Status checkLine(std::string_view line, TextFSM& fsm);
  // Sets *output when the line is finished (the line operator is not Continue).
  platform::Status handleOperations(const TextFSMRule& rule, TextFSM& fsm,
                                    std::string_view line, bool* output);
  void setColumns(const TextFSM& fsm);
  void appendRecord(TextFSM& fsm);
  void clearRecord(TextFSM& fsm, bool all);
  void fillup(TextFSM& fsm);
  // Under compat: a Fillup Value that just got a non-empty value writes it
  // into the earlier records that are empty for it, back to the first that
  // holds one.
  void fillupNow(const TextFSM& fsm, const TextFSMValue& value);

  struct Scratch;  // buffers reused from line to line

  // One store per template parsed with, the last one in use.
  std::vector<std::unique_ptr<RecordStore>> stores_;
  int64_t line_num_ = 0;
  std::string cur_state_name_;
  std::unique_ptr<Scratch> scratch_;
};

}  // namespace textfsm

#endif  // TEXTFSM_PARSETEXT_H_
