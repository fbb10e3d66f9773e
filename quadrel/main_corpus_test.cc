// Runs the quadrel binary over the shared real-world corpus: each case is a
// device output, the vendor, os and command that pick its template, and the
// records another engine produced for it. Records are compared after
// lower-casing quadrel's keys. The cases listed as known differences (in
// textfsm/testdata/ntc_known_differences.tsv, with the reason) are expected
// to differ; any other difference fails the test.
#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/testing/process.h"
#include "quadrel/testsupport/json_reader.h"
#include "quadrel/testsupport/program.h"
#include "textfsm/corpus/corpus.h"

namespace quadrel {
namespace {

namespace corpus = textfsm::corpus;
using corpus::Value;

// The options that pick the case's template: by its file name, or, with
// index, through the collection's index, where a platform without "_" in
// its name is the vendor alone and the whole command follows.
std::vector<std::string> selection(const corpus::Case& c, bool index) {
  if (!index) return {"-vendor", c.vendor, "-os", c.os, "-command", c.command};
  const std::string platform = c.raw.substr(6, c.raw.find('/', 6) - 6);  // tests/PLATFORM/...
  if (platform == c.vendor) {
    return {"-index", "-vendor", c.vendor, "-os", "", "-command", c.os + " " + c.command};
  }
  return {"-index", "-vendor", c.vendor, "-os", c.os, "-command", c.command};
}

// The canonical text of quadrel's records for the case, or a description
// of its failure starting with "!".
std::string runQuadrel(const corpus::Case& c, bool index, bool compat) {
  platform::testing::ProcessOptions options;
  options.argv = {testsupport::kQuadrelBinary, "-templatedir", corpus::TemplateDir(),
                  "-inputfile", corpus::Dir() + "/" + c.raw};
  if (compat) options.argv.push_back("-compat");
  for (std::string& option : selection(c, index)) options.argv.push_back(std::move(option));
  platform::testing::ProcessResult run = platform::testing::RunProcess(options);
  if (!run.err.empty()) return "! standard error: " + run.err;
  auto line = testsupport::ParseJson(run.out.substr(0, run.out.size() - 1));
  if (!line.ok()) return "! " + line.message() + ": " + run.out;
  const Value& result = *line;
  if (result.kind != Value::Kind::kObject || result.members.size() != 3 ||
      result.members[0].first != "success") {
    return "! unexpected line: " + run.out;
  }
  if (result.members[0].second.text != "1" || run.exit_status != 0) {
    return "! failed (status " + std::to_string(run.exit_status) +
           "): " + result.members[1].second.text;
  }
  return corpus::Canonical(result.members[2].second);
}

void runCorpus(bool index, bool compat) {
  const std::vector<corpus::Case> cases = corpus::ReadCases();
  if (cases.empty()) GTEST_SKIP() << "no corpus at " << corpus::Dir();
  const std::set<std::string> known = corpus::ReadKnownDifferences(compat);

  int agree = 0, known_differ = 0;
  std::vector<std::string> now_agree;
  for (const corpus::Case& c : cases) {
    auto expected = corpus::ReadParsedSample(corpus::Dir() + "/" + c.yml);
    ASSERT_TRUE(expected.ok()) << expected.message();
    const std::string want = corpus::Canonical(*expected);
    const std::string got = runQuadrel(c, index, compat);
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
  std::cout << "corpus" << (index ? " through the index" : "") << (compat ? " with -compat" : "")
            << ": " << agree << " of "
            << cases.size() << " cases agree, " << known_differ << " known differences\n";
  for (const std::string& raw : now_agree) {
    std::cout << "  listed as a known difference but agrees now: " << raw << "\n";
  }
}

TEST(QuadrelCorpus, AgreesWithTheRecordedResults) { runCorpus(/*index=*/false, false); }

// The collection's own results were made through its index: the same
// templates must be found there, with the same records.
TEST(QuadrelCorpus, AgreesThroughTheIndex) { runCorpus(/*index=*/true, false); }

TEST(QuadrelCorpus, AgreesWithCompat) { runCorpus(false, /*compat=*/true); }

TEST(QuadrelCorpus, AgreesWithCompatThroughTheIndex) { runCorpus(/*index=*/true, /*compat=*/true); }

}  // namespace
}  // namespace quadrel
