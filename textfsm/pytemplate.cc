// One pass over the match part. A run of "$" is read whole, so that the
// "$"s before a reference pair up; a run of braces ("{"s, then "}"s)
// is read whole under kTemplate, where what it gives depends on both
// counts. A field (the TEXT of "${TEXT}", or what a non-word name
// matched) is read as a name, optionally followed by ".name"s, then spaces
// or tabs.
#include "textfsm/pytemplate.h"

#include <re2/re2.h>

#include <algorithm>

#include "textfsm/regex.h"
#include "textfsm/utils.h"

namespace textfsm {
namespace {

bool isWordName(std::string_view name) {
  return std::all_of(name.begin(), name.end(), IsWordChar);
}

// A field name's characters: letters, "_", and (after the first) digits;
// bytes of multi-byte UTF-8 characters count as letters.
bool isFieldStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool isFieldChar(char c) { return isFieldStart(c) || (c >= '0' && c <= '9'); }

platform::Status templateError(std::string_view what) {
  return platform::Status::Error("template: test:1: " + std::string(what));
}

size_t runOf(std::string_view s, size_t i, char c) {
  size_t n = 0;
  while (i + n < s.size() && s[i + n] == c) ++n;
  return n;
}

// The field in text: *name is its first name, *chained whether ".name"s
// follow (the result then ends at it).
platform::Status readField(std::string_view text, std::string_view* name, bool* chained) {
  *chained = false;
  size_t i = 0;
  for (bool first = true;; first = false) {
    if (i >= text.size() || !isFieldStart(text[i])) {
      return templateError("bad field reference in command");
    }
    const size_t start = i;
    while (i < text.size() && isFieldChar(text[i])) ++i;
    if (first) {
      *name = text.substr(start, i - start);
    } else {
      *chained = true;
    }
    if (i >= text.size() || text[i] != '.') break;
    ++i;
  }
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i < text.size()) return templateError("unexpected \"" + std::string(1, text[i]) + "\" in operand");
  return platform::OkStatus();
}

}  // namespace

// The result so far; once it has ended (at a chained field) or grown past
// max_size, the rest of the text is still read for its errors.
class ReferenceExpander::Output {
 public:
  explicit Output(size_t max_size) : max_size_(max_size) {}

  void Append(std::string_view text) {
    if (ended_ || too_long_) return;
    if (text.size() > max_size_ - text_.size()) {
      too_long_ = true;
      return;
    }
    text_.append(text);
  }
  void Append(size_t count, char c) {
    if (ended_ || too_long_) return;
    if (count > max_size_ - text_.size()) {
      too_long_ = true;
      return;
    }
    text_.append(count, c);
  }
  void End() { ended_ = true; }
  bool too_long() const { return too_long_; }
  std::string Take() { return std::move(text_); }
  // Set while the last character given is a "{" that stands alone.
  bool after_lone_brace = false;

 private:
  const size_t max_size_;
  std::string text_;
  bool ended_ = false;
  bool too_long_ = false;
};

struct ReferenceExpander::PatternName {
  const std::string* name;
  size_t rank;                   // place among all names
  std::unique_ptr<re2::RE2> re;  // "\$(name)"
};

// A reference that starts at a "$": [begin, end) of the match part.
struct ReferenceExpander::Reference {
  enum Kind { kName, kField } kind;
  std::string_view text;  // the name, or the text to read as a field
  size_t end;
};

ReferenceExpander::ReferenceExpander(const std::map<std::string, std::string>& vars_map,
                                     ReferenceRules rules)
    : vars_map_(vars_map), rules_(rules) {
  if (rules_ == ReferenceRules::kCompat) return;
  std::vector<const std::string*> names;
  for (const auto& entry : vars_map) names.push_back(&entry.first);
  std::stable_sort(names.begin(), names.end(), [](const std::string* a, const std::string* b) {
    return a->size() > b->size();
  });
  for (size_t rank = 0; rank < names.size(); ++rank) {
    const std::string* name = names[rank];
    if (isWordName(*name)) {
      word_names_.emplace(*name, rank);
      longest_word_ = std::max(longest_word_, name->size());
      continue;
    }
    auto re = CompileQuiet("\\$(" + *name + ")");
    if (!re->ok() && bad_pattern_.ok()) {
      bad_pattern_ = platform::Status::Error("Invalid Value name '" + *name +
                                             "' in a reference: " + RegexpErrorText(*re));
    }
    pattern_names_.push_back(std::make_unique<PatternName>(PatternName{name, rank, std::move(re)}));
  }
}

ReferenceExpander::~ReferenceExpander() = default;

// The longest word name at match[start...], or an empty view.
std::string_view ReferenceExpander::wordNameAt(std::string_view match, size_t start) const {
  size_t run = 0;
  while (run < longest_word_ && start + run < match.size() && IsWordChar(match[start + run])) {
    ++run;
  }
  for (; run > 0; --run) {
    const std::string_view candidate = match.substr(start, run);
    if (word_names_.count(candidate) > 0) return candidate;
  }
  return {};
}

// Whether a reference starts at match[dollar] ("$"); fills *ref.
bool ReferenceExpander::readReference(std::string_view match, size_t dollar,
                                      Reference* ref) const {
  const size_t start = dollar + 1;
  if (rules_ == ReferenceRules::kCompat) {
    if (match.substr(start, 1) == "{") {
      const size_t close = match.find('}', start + 1);
      if (close == std::string_view::npos) return false;
      *ref = {Reference::kName, match.substr(start + 1, close - start - 1), close + 1};
      return true;
    }
    size_t end = start;
    while (end < match.size() && IsWordChar(match[end])) ++end;
    if (end == start) return false;
    *ref = {Reference::kName, match.substr(start, end - start), end};
    return true;
  }
  if (match.substr(start, 1) == "{") {
    const size_t close = match.find_first_of("${}", start + 1);
    if (close != std::string_view::npos && close > start + 1 && match[close] == '}' &&
        match.substr(close + 1, 1) != "}") {
      *ref = {Reference::kField, match.substr(start + 1, close - start - 1), close + 1};
      return true;
    }
  }
  const std::string_view word = wordNameAt(match, start);
  const size_t word_rank =
      word.empty() ? std::numeric_limits<size_t>::max() : word_names_.find(word)->second;
  const re2::StringPiece text(match.data(), match.size());
  for (const auto& pattern : pattern_names_) {
    if (pattern->rank > word_rank) break;
    re2::StringPiece groups[2];  // the whole match, and the name's group
    if (pattern->re->Match(text, dollar, match.size(), re2::RE2::ANCHOR_START, groups, 2) &&
        !groups[0].empty()) {
      *ref = {Reference::kField, std::string_view(groups[1].data(), groups[1].size()),
              dollar + groups[0].size()};
      return true;
    }
  }
  if (word.empty()) return false;
  *ref = {Reference::kName, word, start + word.size()};
  return true;
}

platform::Status ReferenceExpander::expandReference(const Reference& ref, int line_num,
                                                    Output* out) const {
  if (rules_ == ReferenceRules::kCompat) {
    const auto value = vars_map_.find(std::string(ref.text));
    if (value == vars_map_.end()) {
      return platform::Status::Error("Line " + std::to_string(line_num) + ": no Value named '" +
                                     std::string(ref.text) + "'");
    }
    out->Append(value->second);
    return platform::OkStatus();
  }
  if (out->after_lone_brace) return templateError("unexpected \"{\" in command");
  std::string_view name = ref.text;
  if (ref.kind == Reference::kField) {
    bool chained;
    RETURN_IF_ERROR(readField(ref.text, &name, &chained));
    if (chained) {
      out->End();
      return platform::OkStatus();
    }
  }
  const auto value = vars_map_.find(std::string(name));
  out->Append(value == vars_map_.end() ? std::string_view("<no value>") : value->second);
  return platform::OkStatus();
}

platform::Result<std::string> ReferenceExpander::Expand(std::string_view match, int line_num,
                                                        size_t max_size) const {
  const bool compat = rules_ == ReferenceRules::kCompat;
  if (!compat) RETURN_IF_ERROR(bad_pattern_);
  Output out(max_size);
  for (size_t i = 0; i < match.size();) {
    const char c = match[i];
    if (c == '$') {
      const size_t run = runOf(match, i, '$');
      // Where in the run a reference starts: only its last "$" can be
      // followed by a name (and, under kCompat, only when the run is odd),
      // but a pattern may match from any.
      const size_t last = i + run - 1;
      size_t at = compat || pattern_names_.empty() ? last : i;
      Reference ref;
      bool is_reference = false;
      if (!compat || run % 2 == 1) {
        for (; at <= last && !is_reference; ++at) is_reference = readReference(match, at, &ref);
        --at;
      }
      // The "$"s before it pair up, an odd one left over standing alone.
      const size_t before = is_reference ? at - i : run;
      out.Append((before + 1) / 2, '$');
      if (before > 0) out.after_lone_brace = false;
      if (is_reference) {
        RETURN_IF_ERROR(expandReference(ref, line_num, &out));
        out.after_lone_brace = false;
        i = ref.end;
      } else {
        i += run;
      }
      continue;
    }
    if (!compat && (c == '{' || c == '}')) {
      const size_t opening = runOf(match, i, '{');
      const size_t closing = runOf(match, i + opening, '}');
      i += opening + closing;
      if (opening % 2 == 1 && closing >= 2) return templateError("unexpected \"{\" in command");
      if (opening >= 2 && opening % 2 == 0 && closing >= 2) {
        out.Append(opening + 2, '{');
        out.Append("\"}}");
        out.Append(closing / 2 * 2 - 2, '}');
        out.Append("\"}}");
        out.Append(closing % 2, '}');
      } else {
        out.Append(opening, '{');
        out.Append(closing, '}');
      }
      out.after_lone_brace = opening % 2 == 1 && closing == 0;
      continue;
    }
    const size_t end = compat ? match.find('$', i) : match.find_first_of("${}", i);
    const size_t stop = end == std::string_view::npos ? match.size() : end;
    out.Append(match.substr(i, stop - i));
    out.after_lone_brace = false;
    i = stop;
  }
  if (out.too_long()) {
    return InvalidRegex(line_num, match,
                        "expanded expression longer than " + std::to_string(max_size) + " bytes");
  }
  return out.Take();
}

platform::Result<std::string> ExecutePythonTemplate(
    std::string_view pytemplate, const std::map<std::string, std::string>& vars_map) {
  return ReferenceExpander(vars_map).Expand(pytemplate, 0);
}

}  // namespace textfsm
