// TextFSMValue: one Value line of a template; ValueState: what that Value
// holds during one parse.
//
// Parse() reads a Value line ("Value [Options] Name (regex)") and checks it.
// The process*/onAppendRecord/getFinalValue/clearValue operations are the
// record bookkeeping that the parse engine drives, each on the definition
// and the parse's own ValueState: List gathers captures, Filldown remembers
// the last non-empty value across records, Required keeps a record from
// being saved while empty, Fillup is applied after the parse, Key changes
// nothing.
//
// Thread safety: Parse() changes the Value; after it the definition is only
// read, and its operations may run on several threads at once, each on a
// ValueState of its own. A ValueState belongs to one parse.
#ifndef TEXTFSM_VALUE_H_
#define TEXTFSM_VALUE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"
#include "textfsm/options.h"
#include "textfsm/record.h"

namespace textfsm {

inline constexpr int MAX_NAME_LENG = 48;

enum class ON_RECORD_TYPE { SKIP_RECORD, CONTINUE };

// The accumulators of one Value in one parse: absent at the start.
struct ValueState {
  // The value captured for the record being built.
  std::optional<ValueData> curval;
  // For a Filldown Value, the last non-empty value, kept across records.
  std::optional<ValueData> filldown_value;
  // Names the list a List Value holds: it changes whenever a list is started
  // afresh, and stays while a list grows (a Filldown List across records).
  uint64_t list_lineage = 0;
};

class TextFSMValue {
 public:
  // Fills this (fresh) Value from a Value line with no trailing white space.
  platform::Status Parse(std::string_view input, int line_num,
                         const textfsm::Options& options = {});

  // Whether the expression holds named groups of its own (a map Value).
  bool is_map() const { return is_map_; }
  // Whether the Value has the option "Fillup".
  bool fillup() const { return fillup_; }
  bool HasOption(std::string_view option) const;
  ValueKind Kind() const;
  // The inner group names, as GetGroupNames gives them; set by Parse().
  const std::vector<std::string>& group_names() const { return group_names_; }

  // Assigns a captured text to a Value that is not a map Value.
  void processScalarValue(ValueState& state, std::string_view newval) const;
  // Assigns to a map Value; inner[i] is the text captured for group_names()[i].
  void processMapValue(ValueState& state, const std::vector<std::string_view>& inner) const;

  // The same under Options::compat, where it matters whether the group took
  // part: a List appends every capture, a null (kNullEntry) for a group that
  // took none; a Filldown Value remembers every capture, empty ones too.
  void ProcessScalarValueCompat(ValueState& state, std::string_view newval, bool took_part) const;
  void ProcessMapValueCompat(ValueState& state, const std::vector<std::string_view>& inner,
                             const std::vector<bool>& took_part) const;

  ON_RECORD_TYPE onAppendRecord(const ValueState& state) const;
  // The value that goes into a saved record: the remembered Filldown value
  // while the current one is empty, else the current one. Absent stands for
  // the empty value of Kind() (EmptyValue, record.h).
  const std::optional<ValueData>& getFinalValue(const ValueState& state) const {
    return filldown_ && isEmptyValue(state.curval) ? state.filldown_value : state.curval;
  }
  static bool isEmptyValue(const std::optional<ValueData>& val);
  static bool isEmptyValue(const ValueData& val);
  void clearValue(ValueState& state, bool all) const;

  std::string Regex;
  std::string Template;
  std::string Name;
  std::vector<std::string> Options;

 private:
  void assign(ValueState& state, ValueData newval) const;
  void assignCompat(ValueState& state, ValueData newval) const;
  template <typename T>
  void appendToList(ValueState& state, T element) const;

  bool is_map_ = false;
  bool list_ = false;
  bool filldown_ = false;
  bool required_ = false;
  bool fillup_ = false;
  bool compat_ = false;
  std::vector<std::string> group_names_;
};

}  // namespace textfsm

#endif  // TEXTFSM_VALUE_H_
