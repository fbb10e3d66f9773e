#include "textfsm/value.h"

#include <utility>

#include "textfsm/compat.h"
#include "textfsm/expression.h"
#include "textfsm/utils.h"

namespace textfsm {
namespace {

const std::vector<std::string> kOptions = {"Key", "List", "Fillup", "Filldown", "Required"};

bool isValidOption(std::string_view option) { return FindIndex(kOptions, option) >= 0; }

std::string join(const std::vector<std::string_view>& tokens, size_t from) {
  std::string out;
  for (size_t i = from; i < tokens.size(); ++i) {
    if (i > from) out += ' ';
    out += tokens[i];
  }
  return out;
}

// Whether the parentheses of regex balance once every character that stands
// directly before a run of "]" (other than "]", "?", "[" and "^") has been
// dropped together with that run. Only parentheses are counted, so looking at
// single bytes gives the same answer as looking at whole characters.
bool parenthesesBalance(std::string_view regex) {
  int open = 0, close = 0;
  size_t i = 0;
  while (i < regex.size()) {
    const char c = regex[i];
    const bool droppable = c != ']' && c != '?' && c != '[' && c != '^';
    if (droppable && i + 1 < regex.size() && regex[i + 1] == ']') {
      i += 1;
      while (i < regex.size() && regex[i] == ']') ++i;
      continue;
    }
    if (c == '(') ++open;
    if (c == ')') ++close;
    ++i;
  }
  return open == close;
}

}  // namespace

platform::Status TextFSMValue::Parse(std::string_view input, int line_num,
                                     const textfsm::Options& options) {
  compat_ = options.compat;
  const std::vector<std::string_view> tokens = SplitFields(input);
  if (tokens.size() < 3) {
    return LineError(line_num, "Expect at least 3 tokens on line.");
  }
  Options.clear();
  if (tokens[2].front() == '(') {
    Name = std::string(tokens[1]);
    Regex = join(tokens, 2);
  } else {
    std::string_view list = tokens[1];
    for (;;) {
      const size_t comma = list.find(',');
      const std::string_view option = list.substr(0, comma);
      if (!isValidOption(option)) {
        return platform::Status::Error("Line " + std::to_string(line_num) + ": Invalid option " +
                                       std::string(option));
      }
      if (FindIndex(Options, option) >= 0) {
        return LineError(line_num, "Duplicate option " + std::string(option));
      }
      Options.emplace_back(option);
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
    }
    Name = std::string(tokens[2]);
    Regex = join(tokens, 3);
  }
  if (Name.size() > static_cast<size_t>(MAX_NAME_LENG)) {
    return LineError(line_num, "Invalid Value name '" + Name + "' or name too long.");
  }
  if (Regex.size() < 2 || Regex.front() != '(' || Regex.back() != ')' ||
      !(compat_ ? ParenthesesBalanceOutsideBrackets(Regex) : parenthesesBalance(Regex))) {
    return LineError(line_num, "Value '" + QuotedExpression(Regex) +
                                   "' must be contained within a '()' pair.");
  }
  {
    const auto re = Expression::CompileTemplate(Regex, compat_);
    if (!re->ok()) {
      return InvalidRegex(line_num, Regex, re->error());
    }
  }
  auto names = GetGroupNames(Regex);
  if (!names.ok()) {
    return platform::Status::Error("Line " + std::to_string(line_num) +
                                   ": Invalid group names. Error: " + names.message());
  }
  group_names_ = std::move(*names);
  Template = "(?P<" + Name + ">" + Regex.substr(1);
  is_map_ = Regex.find("(?P") != std::string::npos;
  list_ = HasOption("List");
  filldown_ = HasOption("Filldown");
  required_ = HasOption("Required");
  fillup_ = HasOption("Fillup");
  return platform::OkStatus();
}

bool TextFSMValue::HasOption(std::string_view option) const {
  return FindIndex(Options, option) >= 0;
}

ValueKind TextFSMValue::Kind() const {
  if (list_) return is_map_ ? ValueKind::kMapList : ValueKind::kTextList;
  return is_map_ ? ValueKind::kMap : ValueKind::kText;
}

bool TextFSMValue::isEmptyValue(const ValueData& val) {
  return std::visit([](const auto& v) { return v.empty(); }, val);
}

bool TextFSMValue::isEmptyValue(const std::optional<ValueData>& val) {
  return !val.has_value() || isEmptyValue(*val);
}

// The Filldown step and the assignment that end both process operations.
void TextFSMValue::assign(ValueState& state, ValueData newval) const {
  if (filldown_) {
    if (isEmptyValue(newval)) {
      state.curval = state.filldown_value;
      return;
    }
    state.filldown_value = newval;
  }
  state.curval = std::move(newval);
}

// Appends element to the list that a capture extends: the current one, else
// the remembered Filldown one, else a new list. The current list grows in
// place, so gathering n captures costs O(n) rather than O(n^2) copies.
template <typename T>
void TextFSMValue::appendToList(ValueState& state, T element) const {
  auto* current =
      isEmptyValue(state.curval) ? nullptr : std::get_if<std::vector<T>>(&*state.curval);
  if (current == nullptr) {
    auto* remembered = filldown_ && state.filldown_value.has_value()
                           ? std::get_if<std::vector<T>>(&*state.filldown_value)
                           : nullptr;
    if (remembered != nullptr) {
      // The remembered list grows and the current one is a copy of it.
      remembered->push_back(std::move(element));
      state.curval = *state.filldown_value;
      return;
    }
    ++state.list_lineage;
    assign(state, std::vector<T>{std::move(element)});
    return;
  }
  current->push_back(std::move(element));
  if (!filldown_) return;
  // Every assignment of a Filldown Value leaves the remembered list equal to
  // the current one, so it takes the same element.
  auto* remembered = state.filldown_value.has_value()
                         ? std::get_if<std::vector<T>>(&*state.filldown_value)
                         : nullptr;
  if (remembered != nullptr && remembered->size() + 1 == current->size()) {
    remembered->push_back(current->back());
  } else {
    state.filldown_value = *state.curval;
  }
}

void TextFSMValue::processScalarValue(ValueState& state, std::string_view newval) const {
  if (!list_) {
    assign(state, std::string(newval));
    return;
  }
  if (newval.empty()) {
    // A Filldown list falls back to what it remembers; a plain list keeps
    // what it has gathered.
    if (filldown_) assign(state, std::vector<std::string>{});
    return;
  }
  appendToList(state, std::string(newval));
}

void TextFSMValue::processMapValue(ValueState& state,
                                   const std::vector<std::string_view>& inner) const {
  TextMap map;
  for (size_t i = 0; i < group_names_.size(); ++i) {
    map[group_names_[i]] = i < inner.size() ? std::string(inner[i]) : std::string();
  }
  if (!list_) {
    assign(state, std::move(map));
    return;
  }
  appendToList(state, std::move(map));
}

void TextFSMValue::assignCompat(ValueState& state, ValueData newval) const {
  if (filldown_) state.filldown_value = newval;
  state.curval = std::move(newval);
}

void TextFSMValue::ProcessScalarValueCompat(ValueState& state, std::string_view newval,
                                            bool took_part) const {
  if (!list_) {
    assignCompat(state, std::string(newval));
    return;
  }
  // The list is never empty after this, so the Filldown step of
  // appendToList remembers it, as assignCompat would.
  appendToList(state, took_part ? std::string(newval) : std::string(kNullEntry));
}

void TextFSMValue::ProcessMapValueCompat(ValueState& state,
                                         const std::vector<std::string_view>& inner,
                                         const std::vector<bool>& took_part) const {
  TextMap map;
  for (size_t i = 0; i < group_names_.size(); ++i) {
    const bool part = i < took_part.size() && took_part[i];
    if (part) {
      map[group_names_[i]] = std::string(inner[i]);
    } else {
      map[group_names_[i]] = list_ ? std::string(kNullEntry) : std::string();
    }
  }
  if (!list_) {
    assignCompat(state, std::move(map));
    return;
  }
  appendToList(state, std::move(map));
}

ON_RECORD_TYPE TextFSMValue::onAppendRecord(const ValueState& state) const {
  if (required_ && isEmptyValue(state.curval) &&
      (!filldown_ || isEmptyValue(state.filldown_value))) {
    return ON_RECORD_TYPE::SKIP_RECORD;
  }
  return ON_RECORD_TYPE::CONTINUE;
}

void TextFSMValue::clearValue(ValueState& state, bool all) const {
  state.curval.reset();
  if (all && filldown_) state.filldown_value.reset();
}

}  // namespace textfsm
