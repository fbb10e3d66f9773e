// TextFSMValue: one Value line of a template and, during a parse, what that
// Value holds.
//
// Parse() reads a Value line ("Value [Options] Name (regex)") and checks it.
// The process*/onAppendRecord/getFinalValue/clearValue operations are the
// record bookkeeping that the parse engine drives: List gathers captures,
// Filldown remembers the last non-empty value across records, Required keeps
// a record from being saved while empty, Fillup is applied after the parse,
// Key changes nothing.
//
// Thread safety: none; a Value is changed by the parse that runs it.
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
  void processScalarValue(std::string_view newval);
  // Assigns to a map Value; inner[i] is the text captured for group_names()[i].
  void processMapValue(const std::vector<std::string_view>& inner);

  // The same under Options::compat, where it matters whether the group took
  // part: a List appends every capture, a null (kNullEntry) for a group that
  // took none; a Filldown Value remembers every capture, empty ones too.
  void ProcessScalarValueCompat(std::string_view newval, bool took_part);
  void ProcessMapValueCompat(const std::vector<std::string_view>& inner,
                             const std::vector<bool>& took_part);

  ON_RECORD_TYPE onAppendRecord() const;
  // The value that goes into a saved record: the remembered Filldown value
  // while the current one is empty, else the current one. Absent stands for
  // the empty value of Kind() (EmptyValue, record.h).
  const std::optional<ValueData>& getFinalValue() const {
    return filldown_ && isEmptyValue(curval) ? filldown_value : curval;
  }
  // Names the list a List Value holds: it changes whenever a list is started
  // afresh, and stays while a list grows (a Filldown List across records).
  uint64_t list_lineage() const { return list_lineage_; }
  static bool isEmptyValue(const std::optional<ValueData>& val);
  static bool isEmptyValue(const ValueData& val);
  void clearValue(bool all);

  std::string Regex;
  std::string Template;
  std::string Name;
  std::vector<std::string> Options;
  std::optional<ValueData> curval;
  std::optional<ValueData> filldown_value;

 private:
  void assign(ValueData newval);
  void assignCompat(ValueData newval);
  template <typename T>
  void appendToList(T element);

  bool is_map_ = false;
  bool list_ = false;
  bool filldown_ = false;
  bool required_ = false;
  bool fillup_ = false;
  bool compat_ = false;
  uint64_t list_lineage_ = 0;
  std::vector<std::string> group_names_;
};

}  // namespace textfsm

#endif  // TEXTFSM_VALUE_H_
