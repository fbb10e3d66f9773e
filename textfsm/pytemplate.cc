// Expansion works on text, in the order a reader of a rule would expect:
// literal "{{" and "}}" are first turned into actions that print them, then
// "${name}" and "$name" become field actions, "$$" becomes "$", and finally
// the resulting text template is rendered against the variable map.
//
// The renderer understands text, {{"quoted text"}} and {{.name}}; a chained
// field such as {{.a.b}} parses but stops rendering (a text has no fields).
#include "textfsm/pytemplate.h"

#include <re2/re2.h>

#include <algorithm>
#include <vector>

#include "textfsm/regex.h"
#include "textfsm/utils.h"

namespace textfsm {
namespace {

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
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
std::string ReplaceBracedReferences(std::string_view s) {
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

bool IsWordName(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// "$" + name becomes {{.name}}. The name is pattern text, not escaped; names
// of word characters are literal and take the quick path.
platform::Result<std::string> ReplaceBareReference(const std::string& s, const std::string& name) {
  if (IsWordName(name)) return ReplaceAll(s, "$" + name, "{{." + name + "}}");
  const auto re = CompileQuiet("\\$(" + name + ")");
  if (!re->ok()) {
    return platform::Status::Error("Invalid Value name '" + name +
                                   "' in a reference: " + RegexpErrorText(*re));
  }
  std::string out = s;
  re2::RE2::GlobalReplace(&out, *re, "{{.\\1}}");
  return out;
}

platform::Status RenderError(const std::string& what) {
  return platform::Status::Error("template: test:1: " + what);
}

bool IsIdentStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }

// One action of the text template, between "{{" and "}}".
struct Action {
  enum Kind { kText, kField, kChain } kind;
  std::string text;  // the unquoted text, or the field name
};

// Reads the action that starts after "{{" at *pos; leaves *pos after "}}".
platform::Result<Action> ParseAction(std::string_view s, size_t* pos) {
  size_t i = *pos;
  const auto skip_spaces = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  };
  skip_spaces();
  if (i >= s.size()) return RenderError("unclosed action");
  Action action{Action::kText, ""};
  if (s[i] == '"') {
    ++i;
    for (;;) {
      if (i >= s.size()) return RenderError("unterminated quoted string");
      const char c = s[i++];
      if (c == '"') break;
      if (c != '\\') {
        action.text += c;
        continue;
      }
      if (i >= s.size()) return RenderError("unterminated quoted string");
      const char e = s[i++];
      switch (e) {
        case 'n': action.text += '\n'; break;
        case 't': action.text += '\t'; break;
        case '\\': action.text += '\\'; break;
        case '"': action.text += '"'; break;
        default: return RenderError("invalid syntax in quoted string");
      }
    }
  } else if (s[i] == '.') {
    action.kind = Action::kField;
    for (bool first = true; i < s.size() && s[i] == '.'; first = false) {
      ++i;
      const size_t start = i;
      if (i >= s.size() || !IsIdentStart(s[i])) {
        return RenderError("bad field reference in command");
      }
      while (i < s.size() && IsIdentChar(s[i])) ++i;
      if (first) {
        action.text = std::string(s.substr(start, i - start));
      } else {
        action.kind = Action::kChain;
      }
    }
  } else if (s.substr(i, 2) == "}}") {
    return RenderError("missing value for command");
  } else {
    return RenderError("unexpected \"" + std::string(1, s[i]) + "\" in command");
  }
  skip_spaces();
  if (s.substr(i, 2) != "}}") {
    if (i >= s.size()) return RenderError("unclosed action");
    return RenderError("unexpected \"" + std::string(1, s[i]) + "\" in operand");
  }
  *pos = i + 2;
  return action;
}

}  // namespace

platform::Result<std::string> RenderTemplate(std::string_view text,
                                             const std::map<std::string, std::string>& vars_map) {
  // Parse everything first: a template that does not parse renders nothing.
  std::vector<std::pair<std::string_view, Action>> pieces;  // text before, action
  size_t i = 0;
  for (;;) {
    const size_t open = text.find("{{", i);
    if (open == std::string_view::npos) break;
    size_t pos = open + 2;
    auto action = ParseAction(text, &pos);
    if (!action.ok()) return action.status();
    pieces.emplace_back(text.substr(i, open - i), std::move(*action));
    i = pos;
  }
  std::string out;
  for (const auto& [before, action] : pieces) {
    out.append(before);
    if (action.kind == Action::kChain) return out;  // rendering stops, no error
    if (action.kind == Action::kText) {
      out += action.text;
      continue;
    }
    const auto it = vars_map.find(action.text);
    out += it == vars_map.end() ? "<no value>" : it->second;
  }
  out.append(text.substr(i));
  return out;
}

platform::Result<std::string> ExecutePythonTemplate(
    std::string_view pytemplate, const std::map<std::string, std::string>& vars_map) {
  std::string s = ReplaceAll(pytemplate, "{{", "{{\"{{\"");
  s = ReplaceAll(s, "}}", "\"}}\"}}");
  s = ReplaceAll(s, "{{\"{{\"", "{{\"{{\"}}");
  s = ReplaceAll(s, "\"}}\"}}", "{{\"}}\"}}");

  s = ReplaceBracedReferences(s);

  std::vector<const std::string*> names;
  for (const auto& entry : vars_map) names.push_back(&entry.first);
  std::stable_sort(names.begin(), names.end(),
                   [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  for (const std::string* name : names) {
    auto replaced = ReplaceBareReference(s, *name);
    if (!replaced.ok()) return replaced.status();
    s = std::move(*replaced);
  }

  s = ReplaceAll(s, "$$", "$");
  return RenderTemplate(s, vars_map);
}

}  // namespace textfsm
