// Runs every case of the shared real-world corpus (templates from a public
// collection, device outputs, and the records another engine made of them)
// and compares the records. Cases known to differ for good reason are listed
// with their reasons in testdata/ntc_known_differences.tsv; any other
// difference fails, and so does a listed case that no longer differs.
#include <gtest/gtest.h>
#include <yaml.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace textfsm {
namespace {

const std::string kNtcDir = std::string(CORPUS_DIR) + "/ntc";

bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *out = buffer.str();
  return true;
}

std::vector<std::vector<std::string>> ReadTsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

// A record in a form both sides can be brought to: lower-cased key mapped to
// a quoted text or a bracketed list of quoted texts.
using Canonical = std::vector<std::map<std::string, std::string>>;

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

std::string Canon(const ValueData& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return Quote(*text);
  if (const auto* list = std::get_if<std::vector<std::string>>(&value)) {
    std::string out = "[";
    for (size_t i = 0; i < list->size(); ++i) out += (i ? "," : "") + Quote((*list)[i]);
    return out + "]";
  }
  return "<map>";
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return s;
}

// Reads parsed_sample from the expected-records document with libyaml's
// event parser: a list of mappings from key to scalar or list of scalars.
bool ReadExpected(const std::string& text, Canonical* out, std::string* error) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
  enum { kTop, kSample, kRecords, kRecord, kList } where = kTop;
  int depth = 0;  // mapping/sequence nesting
  std::string key, list;
  bool have_key = false, ok = true, done = false;
  while (!done) {
    yaml_event_t event;
    if (!yaml_parser_parse(&parser, &event)) {
      *error = parser.problem ? parser.problem : "yaml error";
      ok = false;
      break;
    }
    const auto scalar = [&] {
      return std::string(reinterpret_cast<const char*>(event.data.scalar.value),
                         event.data.scalar.length);
    };
    switch (event.type) {
      case YAML_STREAM_END_EVENT: done = true; break;
      case YAML_MAPPING_START_EVENT:
        ++depth;
        if (where == kRecords) {
          out->emplace_back();
          where = kRecord;
          have_key = false;
        }
        break;
      case YAML_MAPPING_END_EVENT:
        --depth;
        if (where == kRecord) where = kRecords;
        break;
      case YAML_SEQUENCE_START_EVENT:
        ++depth;
        if (where == kSample) {
          where = kRecords;
        } else if (where == kRecord && have_key) {
          where = kList;
          list = "[";
        }
        break;
      case YAML_SEQUENCE_END_EVENT:
        --depth;
        if (where == kList) {
          out->back()[key] = list + "]";
          have_key = false;
          where = kRecord;
        } else if (where == kRecords) {
          where = kTop;
        }
        break;
      case YAML_SCALAR_EVENT:
        if (where == kTop && depth == 1 && scalar() == "parsed_sample") {
          where = kSample;
        } else if (where == kRecord) {
          if (!have_key) {
            key = scalar();
            have_key = true;
          } else {
            out->back()[key] = Quote(scalar());
            have_key = false;
          }
        } else if (where == kList) {
          list += (list.size() > 1 ? "," : "") + Quote(scalar());
        }
        break;
      default: break;
    }
    yaml_event_delete(&event);
  }
  yaml_parser_delete(&parser);
  return ok;
}

std::string Describe(const Canonical& records) {
  std::string out;
  for (const auto& record : records) {
    out += "  {";
    for (const auto& [k, v] : record) out += k + "=" + v + " ";
    out += "}\n";
  }
  return out;
}

// Runs one case; returns an empty text when the records agree.
std::string RunCase(const std::vector<std::string>& row) {
  const std::string raw_path = kNtcDir + "/" + row[0];
  const std::string template_path = kNtcDir + "/ntc_templates/templates/" + row[5];
  std::string raw, yml, tmpl;
  if (!ReadFile(raw_path, &raw) || !ReadFile(kNtcDir + "/" + row[1], &yml) ||
      !ReadFile(template_path, &tmpl)) {
    return "cannot read the case's files";
  }
  Canonical expected;
  std::string yaml_error;
  if (!ReadExpected(yml, &expected, &yaml_error)) return "bad expected records: " + yaml_error;
  // Every case runs twice: with the per-state RE2::Set that picks candidate
  // rules, and trying every rule; both must agree.
  std::string outcome[2];
  Canonical got;
  for (int use_sets = 0; use_sets < 2; ++use_sets) {
    TextFSM fsm;
    fsm.set_use_rule_sets(use_sets == 1);
    if (const platform::Status status = fsm.ParseString(tmpl); !status.ok()) {
      return "compile: " + status.message();
    }
    ParserOutput output;
    if (const platform::Status status = output.ParseTextString(raw, fsm, true); !status.ok()) {
      return "parse: " + status.message();
    }
    got.clear();
    for (const Record& record : output.Dict()) {
      got.emplace_back();
      for (const auto& [name, value] : record) got.back()[Lower(name)] = Canon(value);
    }
    outcome[use_sets] = Describe(got);
  }
  if (outcome[0] != outcome[1]) return "the rule sets change the records";
  if (got == expected) return "";
  return "records differ\n got " + std::to_string(got.size()) + ":\n" + Describe(got) +
         " want " + std::to_string(expected.size()) + ":\n" + Describe(expected);
}

TEST(NtcCorpusTest, RecordsMatchExceptKnownDifferences) {
  struct stat info;
  if (stat(kNtcDir.c_str(), &info) != 0) GTEST_SKIP() << "no corpus at " << kNtcDir;
  std::string cases_text, known_text;
  ASSERT_TRUE(ReadFile(kNtcDir + "/cases.tsv", &cases_text));
  ASSERT_TRUE(ReadFile(std::string(SOURCE_DIR) + "/textfsm/testdata/ntc_known_differences.tsv",
                       &known_text));
  std::set<std::string> known;
  for (const auto& row : ReadTsv(known_text)) known.insert(row[0]);
  int agree = 0, differ = 0;
  for (const auto& row : ReadTsv(cases_text)) {
    ASSERT_GE(row.size(), 6u);
    const std::string difference = RunCase(row);
    const bool listed = known.count(row[0]) > 0;
    if (difference.empty()) {
      ++agree;
      EXPECT_FALSE(listed) << row[0] << " is listed as a known difference but now agrees";
    } else {
      ++differ;
      EXPECT_TRUE(listed) << row[0] << " (" << row[5] << "): " << difference;
    }
  }
  std::printf("ntc corpus: %d cases agree, %d differ\n", agree, differ);
}

}  // namespace
}  // namespace textfsm
