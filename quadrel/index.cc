// The index is small (about a thousand rows) and read once per run, so it is
// read whole: split into lines, each row split at its commas and checked,
// every expression parsed but none compiled. A lookup then tries the rows in
// file order, the platform first because it rules out most rows cheaply and
// there are few distinct ones, compiling as it goes into its own locals.
#include "quadrel/index.h"

#include <re2/re2.h>

#include <algorithm>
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

std::vector<std::string_view> split(std::string_view s, char separator) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t at = s.find(separator);
    fields.push_back(trim(s.substr(0, at)));
    if (at == std::string_view::npos) return fields;
    s.remove_prefix(at + 1);
  }
}

// A name of a file in the template directory, not a path to elsewhere.
bool isFileName(std::string_view name) {
  return name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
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
  return textfsm::Expression::Compile(pattern, expressionOptions())->error();
}

std::string badExpression(std::string_view column, const std::string& pattern,
                          const std::string& fault) {
  return "bad " + std::string(column) + " expression \"" + textfsm::QuotedExpression(pattern) +
         "\": " + fault;
}

// Whether pattern matches text from its start; an error naming path and
// line when it cannot be compiled or runs into PCRE2's match limit.
platform::Result<bool> matches(const std::string& pattern, std::string_view column,
                               std::string_view text, const std::string& path, int line) {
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
    const size_t close = open == std::string_view::npos ? open : command.find("]]", open + 2);
    if (close == std::string_view::npos) break;
    out.append(command.substr(0, open));
    const std::string_view letters = command.substr(open + 2, close - open - 2);
    size_t groups = 0;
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

std::string IndexPlatform(std::string_view vendor, std::string_view os) {
  std::string name = platform::unicode::ToLower(vendor);
  if (!os.empty()) name += "_" + platform::unicode::ToLower(os);
  return name;
}

platform::Result<TemplateIndex> TemplateIndex::Parse(std::string_view text,
                                                     const std::string& path) {
  TemplateIndex index;
  index.path_ = path;
  // Many rows share their Hostname and Platform texts: each distinct text is
  // checked once, and each distinct Platform text kept once.
  std::unordered_set<std::string> checked;
  std::unordered_map<std::string, int> platform_ids;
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
    const std::vector<std::string_view> fields = split(line, ',');
    if (!header_seen) {
      if (fields.size() != kColumnCount ||
          !std::equal(fields.begin(), fields.end(), std::begin(kColumns))) {
        return bad("expected the header line \"Template, Hostname, Platform, Command\"");
      }
      header_seen = true;
      continue;
    }
    if (fields.size() != kColumnCount) {
      return bad("expected 4 comma-separated columns, found " + std::to_string(fields.size()));
    }
    IndexRow row;
    row.line = line_num;
    for (std::string_view name : split(fields[0], ':')) {
      if (name.empty()) return bad("empty template name in \"" + std::string(fields[0]) + "\"");
      if (!isFileName(name)) {
        return bad("template name \"" + std::string(name) +
                   "\" is not a file name in the template directory");
      }
      row.templates.emplace_back(name);
    }
    std::string patterns[] = {std::string(fields[1]), std::string(fields[2]),
                              ExpandCompletion(fields[3])};
    for (int i = 0; i < 3; ++i) {
      if (checked.count(patterns[i]) != 0) continue;
      const std::string fault = expressionFault(patterns[i]);
      if (!fault.empty()) return bad(badExpression(kColumns[i + 1], patterns[i], fault));
      checked.insert(patterns[i]);
    }
    const auto [platform, added] =
        platform_ids.try_emplace(patterns[1], static_cast<int>(index.platforms_.size()));
    if (added) index.platforms_.push_back(patterns[1]);
    row.platform = platform->second;
    row.command = std::move(patterns[2]);
    index.rows_.push_back(std::move(row));
  }
  if (!header_seen) {
    return platform::Status::Error(path + ": no header line \"Template, Hostname, Platform, Command\"");
  }
  return index;
}

platform::Result<const IndexRow*> TemplateIndex::Find(std::string_view platform,
                                                      std::string_view command) const {
  enum class Known : char { kUnknown, kMatches, kDiffers };
  std::vector<Known> platform_matches(platforms_.size(), Known::kUnknown);
  for (const IndexRow& row : rows_) {
    Known& known = platform_matches[row.platform];
    if (known == Known::kUnknown) {
      platform::Result<bool> matched =
          matches(platforms_[row.platform], "Platform", platform, path_, row.line);
      if (!matched.ok()) return matched.status();
      known = *matched ? Known::kMatches : Known::kDiffers;
    }
    if (known == Known::kDiffers) continue;
    platform::Result<bool> matched = matches(row.command, "Command", command, path_, row.line);
    if (!matched.ok()) return matched.status();
    if (*matched) return &row;
  }
  return static_cast<const IndexRow*>(nullptr);
}

}  // namespace quadrel
