// Runs the quadrel binary over the shared real-world corpus: each case is a
// device output, the vendor, os and command that pick its template, and the
// records another engine produced for it. Records are compared after
// lower-casing quadrel's keys. Differences listed in
// testdata/corpus_known_differences.txt (with the reason) are expected; any
// other difference fails the test.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "quadrel/testsupport/run_process.h"
#include "quadrel/testsupport/value.h"

namespace quadrel {
namespace {

using testsupport::Canonical;
using testsupport::Value;

const std::string kCorpus = CORPUS_DIR "/ntc";
const std::string kKnownDifferences = SOURCE_DIR "/quadrel/testdata/corpus_known_differences.txt";

struct Case {
  std::string raw, yml, vendor, os, command, template_name;
};

std::vector<Case> ReadCases(const std::string& path) {
  std::vector<Case> cases;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields;
    std::stringstream stream(line);
    std::string field;
    while (std::getline(stream, field, '\t')) fields.push_back(field);
    if (fields.size() != 6) continue;
    cases.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
  }
  return cases;
}

// The first word of every line that is neither blank nor a comment.
std::set<std::string> ReadKnownDifferences(const std::string& path) {
  std::set<std::string> known;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::stringstream stream(line);
    std::string first;
    if (stream >> first && first[0] != '#') known.insert(first);
  }
  return known;
}

// The options that pick the case's template: by its file name, or, with
// index, through the collection's index, where a platform without "_" in
// its name is the vendor alone and the whole command follows.
std::vector<std::string> Selection(const Case& c, bool index) {
  if (!index) return {"-vendor", c.vendor, "-os", c.os, "-command", c.command};
  const std::string platform = c.raw.substr(6, c.raw.find('/', 6) - 6);  // tests/PLATFORM/...
  if (platform == c.vendor) return {"-index", "-vendor", c.vendor, "-os", "", "-command", c.os + " " + c.command};
  return {"-index", "-vendor", c.vendor, "-os", c.os, "-command", c.command};
}

// The canonical text of quadrel's records for the case, or a description
// of its failure starting with "!".
std::string RunQuadrel(const Case& c, bool index) {
  std::vector<std::string> arguments = {BINARY_DIR "/quadrel/quadrel", "-templatedir",
                                        kCorpus + "/ntc_templates/templates", "-inputfile",
                                        kCorpus + "/" + c.raw};
  for (std::string& option : Selection(c, index)) arguments.push_back(std::move(option));
  testsupport::ProcessResult run = testsupport::RunProcess(arguments, "");
  if (!run.stderr_text.empty()) return "! standard error: " + run.stderr_text;
  auto line = testsupport::ParseJson(run.stdout_text.substr(0, run.stdout_text.size() - 1));
  if (!line.ok()) return "! " + line.message() + ": " + run.stdout_text;
  const Value& result = *line;
  if (result.kind != Value::Kind::kObject || result.members.size() != 3 ||
      result.members[0].first != "success") {
    return "! unexpected line: " + run.stdout_text;
  }
  if (result.members[0].second.text != "1" || run.status != 0) {
    return "! failed (status " + std::to_string(run.status) + "): " + result.members[1].second.text;
  }
  return Canonical(result.members[2].second);
}

void RunCorpus(bool index) {
  const std::vector<Case> cases = ReadCases(kCorpus + "/cases.tsv");
  if (cases.empty()) GTEST_SKIP() << "no corpus at " << kCorpus;
  const std::set<std::string> known = ReadKnownDifferences(kKnownDifferences);

  int agree = 0, known_differ = 0;
  std::vector<std::string> now_agree;
  for (const Case& c : cases) {
    auto expected = testsupport::ReadParsedSample(kCorpus + "/" + c.yml);
    ASSERT_TRUE(expected.ok()) << expected.message();
    const std::string want = Canonical(*expected);
    const std::string got = RunQuadrel(c, index);
    const bool is_known = known.count(c.raw) > 0;
    if (got == want) {
      ++agree;
      if (is_known) now_agree.push_back(c.raw);
      continue;
    }
    if (is_known) {
      ++known_differ;
      continue;
    }
    ADD_FAILURE() << c.raw << " (" << c.template_name << ")\n  want: " << want.substr(0, 400)
                  << "\n  got:  " << got.substr(0, 400);
  }
  std::cout << (index ? "corpus through the index: " : "corpus: ") << agree << " of " << cases.size() << " cases agree, " << known_differ
            << " known differences\n";
  for (const std::string& raw : now_agree) {
    std::cout << "  listed as a known difference but agrees now: " << raw << "\n";
  }
}

TEST(QuadrelCorpus, AgreesWithTheRecordedResults) { RunCorpus(/*index=*/false); }

// The collection's own results were made through its index: the same
// templates must be found there, with the same records.
TEST(QuadrelCorpus, AgreesThroughTheIndex) { RunCorpus(/*index=*/true); }

}  // namespace
}  // namespace quadrel
