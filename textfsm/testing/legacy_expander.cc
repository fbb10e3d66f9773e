// The reference expansion as it was done before the one scanner of
// pytemplate.h: the default rules by rewriting a match part into actions of a
// small text-template language ({{.NAME}}, {{"text"}}) and rendering that,
// the compatibility rules by direct substitution. Kept for the tests only, to
// compare the scanner's results and errors against.
#include "textfsm/testing/legacy_expander.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "textfsm/regex.h"
#include "textfsm/utils.h"

namespace textfsm::testing {
namespace {

std::string ExpansionTooLong(size_t max_size) {
  return "expanded expression longer than " + std::to_string(max_size) + " bytes";
}

std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t i = 0;
  for (;;) {
    const size_t hit = s.find(from, i);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(i, hit - i));
    out.append(to);
    i = hit + from.size();
  }
  out.append(s.substr(i));
  return out;
}

// "${...}" with at least one character other than "$", "{" and "}" inside.
std::string replaceBracedReferences(std::string_view s) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '{') {
      size_t end = i + 2;
      while (end < s.size() && s[end] != '$' && s[end] != '{' && s[end] != '}') ++end;
      if (end > i + 2 && end < s.size() && s[end] == '}') {
        out += "{{.";
        out.append(s.substr(i + 2, end - i - 2));
        out += "}}";
        i = end + 1;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

bool isWordName(std::string_view name) {
  return std::all_of(name.begin(), name.end(), IsWordChar);
}

platform::Status renderError(const std::string& what) {
  return platform::Status::Error("template: test:1: " + what);
}

bool isIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// One action of the text template, between "{{" and "}}".
struct Action {
  enum Kind { kText, kField, kChain } kind;
  std::string text;  // the unquoted text, or the field name
};

// Reads the action that starts after "{{" at *pos; leaves *pos after "}}".
platform::Result<Action> parseAction(std::string_view s, size_t* pos) {
  size_t i = *pos;
  const auto skip_spaces = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skip_spaces();
  if (i >= s.size()) return renderError("unclosed action");
  Action action{Action::kText, ""};
  if (s[i] == '"') {
    ++i;
    for (;;) {
      if (i >= s.size()) return renderError("unterminated quoted string");
      const char c = s[i++];
      if (c == '"') break;
      if (c != '\\') {
        action.text += c;
        continue;
      }
      if (i >= s.size()) return renderError("unterminated quoted string");
      const char e = s[i++];
      switch (e) {
        case 'n': action.text += '\n'; break;
        case 't': action.text += '\t'; break;
        case '\\': action.text += '\\'; break;
        case '"': action.text += '"'; break;
        default: return renderError("invalid syntax in quoted string");
      }
    }
  } else if (s[i] == '.') {
    action.kind = Action::kField;
    for (bool first = true; i < s.size() && s[i] == '.'; first = false) {
      ++i;
      const size_t start = i;
      if (i >= s.size() || !isIdentStart(s[i])) {
        return renderError("bad field reference in command");
      }
      while (i < s.size() && isIdentChar(s[i])) ++i;
      if (first) {
        action.text = std::string(s.substr(start, i - start));
      } else {
        action.kind = Action::kChain;
      }
    }
  } else if (s.substr(i, 2) == "}}") {
    return renderError("missing value for command");
  } else {
    return renderError("unexpected \"" + std::string(1, s[i]) + "\" in command");
  }
  skip_spaces();
  if (s.substr(i, 2) != "}}") {
    if (i >= s.size()) return renderError("unclosed action");
    return renderError("unexpected \"" + std::string(1, s[i]) + "\" in operand");
  }
  *pos = i + 2;
  return action;
}

}  // namespace


platform::Result<std::string> LegacyRenderTemplate(std::string_view text,
                                             const std::map<std::string, std::string>& vars_map,
                                             size_t max_size) {
  // Parse everything first: a template that does not parse renders nothing.
  std::vector<std::pair<std::string_view, Action>> pieces;  // text before, action
  size_t i = 0;
  for (;;) {
    const size_t open = text.find("{{", i);
    if (open == std::string_view::npos) break;
    size_t pos = open + 2;
    auto action = parseAction(text, &pos);
    if (!action.ok()) return action.status();
    pieces.emplace_back(text.substr(i, open - i), std::move(*action));
    i = pos;
  }
  std::string out;
  const auto append = [&](std::string_view piece) {
    if (piece.size() > max_size - out.size()) return false;
    out.append(piece);
    return true;
  };
  const platform::Status too_long = platform::Status::Error(ExpansionTooLong(max_size));
  for (const auto& [before, action] : pieces) {
    if (!append(before)) return too_long;
    if (action.kind == Action::kChain) return out;  // rendering stops, no error
    if (action.kind == Action::kText) {
      if (!append(action.text)) return too_long;
      continue;
    }
    const auto it = vars_map.find(action.text);
    if (!append(it == vars_map.end() ? "<no value>" : it->second)) return too_long;
  }
  if (!append(text.substr(i))) return too_long;
  return out;
}

// A name that is pattern text: "$" and what it matches become a field.
struct LegacyExpander::PatternName {
  const std::string* name;
  size_t rank;  // place in names_
  std::unique_ptr<re2::RE2> re;  // "\$(name)"
};

LegacyExpander::LegacyExpander(const std::map<std::string, std::string>& vars_map)
    : vars_map_(vars_map) {
  for (const auto& entry : vars_map) names_.push_back(&entry.first);
  std::stable_sort(names_.begin(), names_.end(), [](const std::string* a, const std::string* b) {
    return a->size() > b->size();
  });
  for (size_t rank = 0; rank < names_.size(); ++rank) {
    const std::string* name = names_[rank];
    if (isWordName(*name)) {
      word_names_.emplace(*name, rank);
      longest_word_ = std::max(longest_word_, name->size());
    } else {
      pattern_names_.push_back(std::make_unique<PatternName>(
          PatternName{name, rank, CompileQuiet("\\$(" + *name + ")")}));
    }
  }
}

LegacyExpander::~LegacyExpander() = default;

// Replacing "$" + name by {{.name}} for one name after another, longest
// first, decides at each "$" for the longest word name that follows it: a
// word name holds no "$", so the replacements of two names never overlap.
platform::Result<std::string> LegacyExpander::replaceBareReferences(std::string s) const {
  // The word name that follows the "$" at s[i], or an empty view.
  const auto word_at = [&](std::string_view text, size_t i) {
    size_t run = 0;
    while (run < longest_word_ && i + 1 + run < text.size() && IsWordChar(text[i + 1 + run])) ++run;
    for (; run > 0; --run) {
      const std::string_view candidate = text.substr(i + 1, run);
      if (word_names_.count(candidate) > 0) return candidate;
    }
    return std::string_view();
  };
  if (pattern_names_.empty()) {
    if (s.find('$') == std::string::npos) return s;
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
      const std::string_view name = s[i] == '$' ? word_at(s, i) : std::string_view();
      if (name.empty()) {
        out += s[i++];
        continue;
      }
      out += "{{.";
      out.append(name);
      out += "}}";
      i += 1 + name.size();
    }
    return out;
  }
  // Name by name in names_ order, as if every name were tried: a word name
  // only where it occurs. After a pattern name has replaced something, what
  // occurs is looked at again for the names still to come.
  size_t cursor = 0;   // names_ before this place are done
  size_t pattern = 0;  // the next pattern name
  for (;;) {
    std::vector<std::pair<size_t, std::string>> present;  // place, name
    for (size_t i = s.find('$'); i != std::string::npos; i = s.find('$', i + 1)) {
      size_t run = 0;
      while (run < longest_word_ && i + 1 + run < s.size() && IsWordChar(s[i + 1 + run])) ++run;
      for (; run > 0; --run) {
        const auto it = word_names_.find(std::string_view(s).substr(i + 1, run));
        if (it != word_names_.end() && it->second >= cursor) present.emplace_back(it->second, it->first);
      }
    }
    std::sort(present.begin(), present.end());
    present.erase(std::unique(present.begin(), present.end()), present.end());
    bool look_again = false;
    size_t word = 0;
    while (word < present.size() || pattern < pattern_names_.size()) {
      if (pattern == pattern_names_.size() ||
          (word < present.size() && present[word].first < pattern_names_[pattern]->rank)) {
        const std::string& name = present[word++].second;
        s = replaceAll(s, "$" + name, "{{." + name + "}}");
        continue;
      }
      const PatternName& next = *pattern_names_[pattern++];
      if (!next.re->ok()) {
        return platform::Status::Error("Invalid Value name '" + *next.name +
                                       "' in a reference: " + RegexpErrorText(*next.re));
      }
      if (re2::RE2::GlobalReplace(&s, *next.re, "{{.\\1}}") > 0) {
        cursor = next.rank + 1;
        look_again = true;
        break;
      }
    }
    if (!look_again) return s;
  }
}

platform::Result<std::string> LegacyExpander::Expand(std::string_view pytemplate,
                                                        size_t max_size) const {
  std::string s = replaceAll(pytemplate, "{{", "{{\"{{\"");
  s = replaceAll(s, "}}", "\"}}\"}}");
  s = replaceAll(s, "{{\"{{\"", "{{\"{{\"}}");
  s = replaceAll(s, "\"}}\"}}", "{{\"}}\"}}");

  s = replaceBracedReferences(s);
  auto replaced = replaceBareReferences(std::move(s));
  if (!replaced.ok()) return replaced.status();
  s = replaceAll(*replaced, "$$", "$");
  return LegacyRenderTemplate(s, vars_map_, max_size);
}

platform::Result<std::string> LegacyExpandReferences(std::string_view match,
                                               const std::map<std::string, std::string>& vars_map,
                                               int line_num) {
  std::string out;
  for (size_t i = 0; i < match.size();) {
    if (match[i] != '$') {
      out += match[i++];
      continue;
    }
    if (match.substr(i + 1, 1) == "$") {
      out += '$';
      i += 2;
      continue;
    }
    std::string_view name;
    size_t next = i + 1;
    if (match.substr(i + 1, 1) == "{") {
      const size_t close = match.find('}', i + 2);
      if (close != std::string_view::npos) {
        name = match.substr(i + 2, close - i - 2);
        next = close + 1;
      }
    } else {
      while (next < match.size() && IsWordChar(match[next])) ++next;
      name = match.substr(i + 1, next - i - 1);
    }
    if (next == i + 1) {  // a "$" that starts no reference stays as it is
      out += '$';
      ++i;
      continue;
    }
    const auto value = vars_map.find(std::string(name));
    if (value == vars_map.end()) {
      return platform::Status::Error("Line " + std::to_string(line_num) + ": no Value named '" +
                                     std::string(name) + "'");
    }
    out += value->second;
    i = next;
  }
  return out;
}

}  // namespace textfsm::testing
