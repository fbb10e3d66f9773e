// The index is small (about a thousand rows) and read once per run, so it is
// read whole: split into lines, each row split at its commas and checked,
// every expression compiled at once. A lookup then tries the rows in file
// order, the platform first because it rules out most rows cheaply.
#include "quadrel/index.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

#include "platform/utf8/utf8.h"
#include "platform/unicode/unicode.h"
#include "textfsm/expression.h"

namespace quadrel {
namespace {

constexpr std::string_view kColumns[] = {"Template", "Hostname", "Platform", "Command"};
constexpr size_t kColumnCount = std::size(kColumns);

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

// Many rows share their Hostname and Platform texts: each distinct text is
// compiled once.
class ExpressionCache {
 public:
  std::shared_ptr<const textfsm::Expression> Compile(const std::string& pattern) {
    auto& slot = compiled_[pattern];
    if (slot == nullptr) {
      textfsm::Expression::Options options;
      options.allow_backtracking = true;
      slot = textfsm::Expression::Compile(pattern, options);
    }
    return slot;
  }

 private:
  std::map<std::string, std::shared_ptr<const textfsm::Expression>> compiled_;
};

}  // namespace

IndexRow::IndexRow() = default;
IndexRow::~IndexRow() = default;
IndexRow::IndexRow(IndexRow&&) noexcept = default;
IndexRow& IndexRow::operator=(IndexRow&&) noexcept = default;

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
  ExpressionCache cache;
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
      row.templates.emplace_back(name);
    }
    const std::string patterns[] = {std::string(fields[1]), std::string(fields[2]),
                                    ExpandCompletion(fields[3])};
    std::shared_ptr<const textfsm::Expression> compiled[3];
    for (int i = 0; i < 3; ++i) {
      compiled[i] = cache.Compile(patterns[i]);
      if (!compiled[i]->ok()) {
        return bad("bad " + std::string(kColumns[i + 1]) + " expression \"" + patterns[i] +
                   "\": " + compiled[i]->error());
      }
    }
    row.platform = std::move(compiled[1]);
    row.command = std::move(compiled[2]);
    index.rows_.push_back(std::move(row));
  }
  if (!header_seen) {
    return platform::Status::Error(path + ": no header line \"Template, Hostname, Platform, Command\"");
  }
  return index;
}

const IndexRow* TemplateIndex::Find(std::string_view platform, std::string_view command) const {
  for (const IndexRow& row : rows_) {
    if (row.platform->Matches(platform, /*anchor_start=*/true) &&
        row.command->Matches(command, /*anchor_start=*/true)) {
      return &row;
    }
  }
  return nullptr;
}

}  // namespace quadrel
