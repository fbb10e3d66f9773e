// The index is small (about a thousand rows) and read once per run, so it is
// read whole: split into lines, each row split at its commas and checked,
// every expression parsed but none compiled. A lookup then tries the rows in
// file order, the platform first because it rules out most rows cheaply and
// there are few distinct ones; what it compiles it keeps in its own locals.
#include "quadrel/index.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/utf8/utf8.h"
#include "platform/unicode/unicode.h"
#include "textfsm/expression.h"
#include "textfsm/regex.h"
#include "textfsm/utils.h"

namespace quadrel {
namespace {

// Parse compares the header with these names in this order, case included, and names a bad
// expression's column by its place here.
constexpr std::string_view kColumns[] = {"Template", "Hostname", "Platform", "Command"};
constexpr size_t kColumnCount = std::size(kColumns);

// The longest expression a column may hold (Command's once expanded), as
// for a template's rule.
constexpr size_t kMaxExpressionBytes = 1 << 20;

std::string_view trim(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// The first kColumnCount fields of s between separators, trimmed, and how
// many there are in all.
struct Fields {
  std::string_view field[kColumnCount];
  size_t count = 0;
};

Fields split(std::string_view s, char separator) {
  Fields fields;
  for (;;) {
    const size_t at = s.find(separator);
    if (fields.count < kColumnCount) fields.field[fields.count] = trim(s.substr(0, at));
    ++fields.count;
    if (at == std::string_view::npos) return fields;
    s.remove_prefix(at + 1);
  }
}

// Calls f with each name of the Template column names, trimmed, the first
// one first, while f returns true; returns whether f always did.
template <typename F>
bool forEachTemplateName(std::string_view names, F f) {
  for (;;) {
    const size_t colon = names.find(':');
    if (!f(trim(names.substr(0, colon)))) return false;
    if (colon == std::string_view::npos) return true;
    names.remove_prefix(colon + 1);
  }
}

// A name of a file in the template directory, not a path to elsewhere.
bool isFileName(std::string_view name) {
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// A plain expression is printable ASCII without expression syntax, and
// short, so that a long one is RE2's to accept or refuse as before.
constexpr size_t kMaxPlainBytes = 1000;
constexpr std::array<bool, 256> kPlainChars = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c <= 0x7e; ++c) plain[c] = true;
  for (const char c : std::string_view("\\.+*?()|[]{}^$")) {
    plain[static_cast<unsigned char>(c)] = false;
  }
  return plain;
}();

bool isPlainChar(char c) { return kPlainChars[static_cast<unsigned char>(c)]; }

bool isPlain(std::string_view text) { return std::all_of(text.begin(), text.end(), isPlainChar); }

// Whether the expression's top level may hold an alternative to the pieces
// that precede rest (an "|" outside parentheses), when it holds an "|" at
// all; a class ("[") makes that unknown, so it counts as one.
bool mayAlternate(std::string_view rest) {
  if (rest.find('|') == std::string_view::npos) return false;
  if (rest.find('[') != std::string_view::npos) return true;
  int depth = 0;
  for (size_t i = 0; i < rest.size(); ++i) {
    switch (rest[i]) {
      case '\\': ++i; break;
      case '(': ++depth; break;
      case ')': --depth; break;
      case '|':
        if (depth <= 0) return true;
        break;
      default: break;
    }
  }
  return false;
}

// Appends to *pieces the plain pieces that column (Command's abbreviations
// still written as "[[...]]" when abbreviations) starts with, such that a
// text the expression matches starts with them; returns whether they are
// the whole expression.
bool appendPlainStart(std::string_view column, bool abbreviations,
                      std::vector<PlainPiece>* pieces) {
  const size_t first = pieces->size();
  size_t expanded_size = 0;
  std::string_view rest;  // from the first piece that is not plain
  bool quantified = false;
  for (;;) {
    size_t open = abbreviations ? column.find("[[") : std::string_view::npos;
    const size_t close = open == std::string_view::npos ? open : column.find("]]", open + 2);
    if (close == std::string_view::npos) open = std::string_view::npos;
    const std::string_view literal = column.substr(0, open);
    const auto syntax = std::find_if_not(literal.begin(), literal.end(), isPlainChar);
    const size_t plain_length = static_cast<size_t>(syntax - literal.begin());
    if (plain_length > 0) pieces->push_back({literal.substr(0, plain_length), false});
    expanded_size += plain_length;
    if (plain_length < literal.size()) {
      rest = column.substr(plain_length);
      quantified = std::string_view("?*+{").find(rest.front()) != std::string_view::npos;
      break;
    }
    if (open == std::string_view::npos) {
      if (expanded_size <= kMaxPlainBytes) return true;
      rest = column.substr(column.size());
      break;
    }
    const std::string_view letters = column.substr(open + 2, close - open - 2);
    if (!isPlain(letters)) {
      rest = column.substr(open);
      break;
    }
    if (!letters.empty()) pieces->push_back({letters, true});
    expanded_size += 3 * letters.size();
    column.remove_prefix(close + 2);
  }
  // A repetition takes (at least) the last piece, which need then not be
  // there; an alternative at the top level needs none of them.
  if (quantified && pieces->size() > first) pieces->pop_back();
  if (mayAlternate(rest)) {
    pieces->erase(pieces->begin() + static_cast<std::ptrdiff_t>(first), pieces->end());
  }
  return false;
}

// Whether text starts with what the pieces spell: the positions a match can
// have reached after each piece, none when it cannot go on. *reached and
// *next are the caller's, to keep their room from one call to the next.
bool matchesPlain(const PlainPiece* pieces, size_t count, std::string_view text,
                  std::vector<size_t>* reached, std::vector<size_t>* next) {
  reached->assign(1, 0);
  for (size_t p = 0; p < count; ++p) {
    const std::string_view piece = pieces[p].text();
    const bool abbreviated = pieces[p].abbreviated;
    next->clear();
    for (const size_t at : *reached) {
      const std::string_view rest = text.substr(at);
      if (!abbreviated) {
        if (rest.substr(0, piece.size()) == piece) {
          next->push_back(at + piece.size());
        }
        continue;
      }
      next->push_back(at);
      for (size_t length = 0; length < piece.size() && length < rest.size() &&
                              rest[length] == piece[length];) {
        next->push_back(at + ++length);
      }
    }
    if (next->empty()) return false;
    std::sort(next->begin(), next->end());
    next->erase(std::unique(next->begin(), next->end()), next->end());
    reached->swap(*next);
  }
  return true;
}

textfsm::Expression::Options expressionOptions() {
  textfsm::Expression::Options options;
  options.allow_backtracking = true;
  return options;
}

// Why pattern is not an expression of the index; empty when it is. RE2's
// parse alone decides for the patterns it takes; the others are compiled,
// for the description of their fault or, for the constructs only PCRE2 has,
// as PCRE2's check.
std::string expressionFault(const std::string& pattern) {
  if (pattern.size() > kMaxExpressionBytes) {
    return "expression longer than " + std::to_string(kMaxExpressionBytes) + " bytes";
  }
  if (textfsm::ParsesQuietly(pattern)) return {};
  textfsm::Expression::Options options = expressionOptions();
  options.jit = false;  // compiled to be checked only
  return textfsm::Expression::Compile(pattern, options)->error();
}

// The expression a column holds as written: Command's with its
// abbreviations expanded, the others' as they are.
std::string expressionOf(std::string_view column, std::string_view written) {
  return column == "Command" ? ExpandCompletion(written) : std::string(written);
}

std::string badExpression(std::string_view column, const std::string& pattern,
                          const std::string& fault) {
  return "bad " + std::string(column) + " expression \"" + textfsm::QuotedExpression(pattern) +
         "\": " + fault;
}

// Whether pattern matches text from its start; an error naming path and
// line when it cannot be compiled or runs into PCRE2's match limit.
platform::Result<bool> compiledMatches(const std::string& pattern, std::string_view column,
                                       std::string_view text, const std::string& path,
                                       int line) {
  const auto bad = [&](const std::string& what) {
    return platform::Status::Error(path + ":" + std::to_string(line) + ": " + what);
  };
  const std::unique_ptr<textfsm::Expression> expression =
      textfsm::Expression::Compile(pattern, expressionOptions());
  if (!expression->ok()) return bad(badExpression(column, pattern, expression->error()));
  bool limit = false;
  const bool matched = expression->Matches(text, /*anchor_start=*/true, &limit);
  if (limit) {
    return bad("match limit exceeded by the " + std::string(column) + " expression \"" +
               textfsm::QuotedExpression(pattern) + "\"");
  }
  return matched;
}

}  // namespace

std::string ExpandCompletion(std::string_view command) {
  std::string out;
  for (;;) {
    const size_t open = command.find("[[");
    // With no "[[", close takes the same npos as open, so the one test below ends the loop in both
    // cases.
    const size_t close = open == std::string_view::npos ? open : command.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    out.append(command.substr(0, open));
    const std::string_view letters = command.substr(open + 2, close - open - 2);
    size_t groups = 0;
    // Opens one group per character and counts them, so that the loop after it closes as many:
    // "ow" gives "(o(w" and then ")?)?". An empty "[[]]" opens none and vanishes.
    for (size_t i = 0; i < letters.size(); ++groups) {
      const size_t length = platform::utf8::DecodeRune(letters, i).length;
      out += '(';
      out.append(letters.substr(i, length));
      i += length;
    }
    for (size_t i = 0; i < groups; ++i) out += ")?";
    command.remove_prefix(close + 2);
  }
  out.append(command);
  return out;
}

std::vector<std::string> IndexRow::templates() const {
  std::vector<std::string> names;
  forEachTemplateName(template_column, [&](std::string_view name) {
    names.emplace_back(name);
    return true;
  });
  return names;
}

std::string IndexPlatform(std::string_view vendor, std::string_view os) {
  std::string name = platform::unicode::ToLower(vendor);
  if (!os.empty()) name += "_" + platform::unicode::ToLower(os);
  return name;
}

platform::Result<TemplateIndex> TemplateIndex::Parse(std::string file_text,
                                                     const std::string& path) {
  TemplateIndex index;
  index.path_ = path;
  index.text_ = std::make_unique<const std::string>(std::move(file_text));
  std::string_view text = *index.text_;
  const size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  index.rows_.reserve(lines);
  index.commands_.reserve(lines);
  // A column gives at most two pieces for each "[[" it holds and one more.
  size_t abbreviations = 0;
  for (size_t at = 0; (at = text.find("[[", at)) != std::string_view::npos; at += 2) {
    ++abbreviations;
  }
  index.pieces_.reserve(2 * abbreviations + 2 * lines);
  // Many rows share their Hostname and Platform texts: each distinct text is
  // checked once, and each distinct Platform text kept once.
  // (Keys are the columns as written, in index.text_; Command's apart.)
  std::unordered_set<std::string_view> checked[2];
  std::unordered_map<std::string_view, int> platform_ids;
  bool header_seen = false;
  int line_num = 0;
  while (!text.empty()) {
    ++line_num;
    const size_t end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') continue;
    const auto bad = [&](const std::string& what) {
      return platform::Status::Error(path + ":" + std::to_string(line_num) + ": " + what);
    };
    const Fields split_line = split(line, ',');
    const std::string_view* fields = split_line.field;
    if (!header_seen) {
      if (split_line.count != kColumnCount ||
          !std::equal(fields, fields + kColumnCount, std::begin(kColumns))) {
        return bad("expected the header line \"Template, Hostname, Platform, Command\"");
      }
      header_seen = true;
      continue;
    }
    if (split_line.count != kColumnCount) {
      return bad("expected 4 comma-separated columns, found " + std::to_string(split_line.count));
    }
    IndexRow row;
    row.line = line_num;
    row.template_column = fields[0];
    std::string_view bad_name;
    if (!forEachTemplateName(fields[0], [&](std::string_view name) {
          bad_name = name;
          return !name.empty() && isFileName(name);
        })) {
      if (bad_name.empty()) return bad("empty template name in \"" + std::string(fields[0]) + "\"");
      return bad("template name \"" + std::string(bad_name) +
                 "\" is not a file name in the template directory");
    }
    const auto known_platform = platform_ids.find(fields[2]);
    // Hostname is only checked; Platform and Command are kept as patterns.
    IndexPattern patterns[3];
    for (int i = 0; i < 3; ++i) {
      if (i == 1 && known_platform != platform_ids.end()) continue;
      const std::string_view written = fields[i + 1];
      IndexPattern& pattern = patterns[i];
      if (i == 0) {
        if (isPlain(written) && written.size() <= kMaxPlainBytes) continue;
      } else {
        pattern.first_piece = static_cast<uint32_t>(index.pieces_.size());
        pattern.whole = appendPlainStart(written, /*abbreviations=*/i == 2, &index.pieces_);
        pattern.piece_count = static_cast<uint32_t>(index.pieces_.size() - pattern.first_piece);
        pattern.written = written;
        if (pattern.whole) continue;
      }
      std::unordered_set<std::string_view>& checked_texts = checked[i == 2 ? 1 : 0];
      if (checked_texts.count(written) != 0) continue;
      const std::string expression = expressionOf(kColumns[i + 1], written);
      const std::string fault = expressionFault(expression);
      if (!fault.empty()) return bad(badExpression(kColumns[i + 1], expression, fault));
      checked_texts.insert(written);
    }
    if (known_platform != platform_ids.end()) {
      row.platform = known_platform->second;
    } else {
      row.platform = static_cast<int>(index.platforms_.size());
      platform_ids.emplace(fields[2], row.platform);
      index.platforms_.push_back(std::move(patterns[1]));
    }
    index.rows_.push_back(std::move(row));
    index.commands_.push_back(std::move(patterns[2]));
  }
  if (!header_seen) {
    return platform::Status::Error(path + ": no header line \"Template, Hostname, Platform, Command\"");
  }
  return index;
}

platform::Result<bool> TemplateIndex::matches(const IndexPattern& pattern, std::string_view column,
                                              std::string_view text, int line) const {
  thread_local std::vector<size_t> reached, next;
  if (!matchesPlain(pieces_.data() + pattern.first_piece, pattern.piece_count, text, &reached,
                    &next)) {
    return false;
  }
  if (pattern.whole) return true;
  return compiledMatches(expressionOf(column, pattern.written), column, text, path_, line);
}

platform::Result<const IndexRow*> TemplateIndex::Find(std::string_view platform,
                                                      std::string_view command) const {
  enum class Known : char { kUnknown, kMatches, kDiffers };
  std::vector<Known> platform_matches(platforms_.size(), Known::kUnknown);
  for (size_t i = 0; i < rows_.size(); ++i) {
    const IndexRow& row = rows_[i];
    Known& known = platform_matches[row.platform];
    if (known == Known::kUnknown) {
      platform::Result<bool> matched = matches(platforms_[row.platform], "Platform", platform,
                                               row.line);
      if (!matched.ok()) return matched.status();
      known = *matched ? Known::kMatches : Known::kDiffers;
    }
    if (known == Known::kDiffers) continue;
    platform::Result<bool> matched = matches(commands_[i], "Command", command, row.line);
    if (!matched.ok()) return matched.status();
    if (*matched) return &row;
  }
  return static_cast<const IndexRow*>(nullptr);
}

}  // namespace quadrel
