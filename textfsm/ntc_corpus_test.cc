// Runs every case of the shared real-world corpus through the engine and
// compares the records with the recorded ones. Cases known to differ for
// good reason are listed with their reasons in
// testdata/ntc_known_differences.tsv; any other difference fails, and so
// does a listed case that no longer differs.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "textfsm/corpus/corpus.h"
#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace textfsm {
namespace {

bool readFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *out = buffer.str();
  return true;
}

// Runs one case; returns an empty text when the records agree.
std::string runCase(const corpus::Case& c, bool compat) {
  std::string raw, tmpl;
  if (!readFile(corpus::Dir() + "/" + c.raw, &raw) ||
      !readFile(corpus::TemplateDir() + "/" + c.template_name, &tmpl)) {
    return "cannot read the case's files";
  }
  platform::Result<corpus::Value> expected = corpus::ReadParsedSample(corpus::Dir() + "/" + c.yml);
  if (!expected.ok()) return "bad expected records: " + expected.message();
  const std::string want = corpus::Canonical(*expected);
  // Every case runs twice: with the per-state RE2::Set that picks candidate
  // rules, and trying every rule; both must agree.
  std::string got[2];
  for (int use_sets = 0; use_sets < 2; ++use_sets) {
    Options options;
    options.compat = compat;
    TextFSM fsm(options);
    fsm.set_use_rule_sets(use_sets == 1);
    if (const platform::Status status = fsm.ParseString(tmpl); !status.ok()) {
      return "compile: " + status.message();
    }
    ParserOutput output;
    if (const platform::Status status = output.ParseTextString(raw, fsm, true); !status.ok()) {
      return "parse: " + status.message();
    }
    got[use_sets] = corpus::Canonical(corpus::RecordsValue(output.Dict()));
  }
  if (got[0] != got[1]) return "the rule sets change the records";
  if (got[0] == want) return "";
  return "records differ\n got:  " + got[0].substr(0, 400) + "\n want: " + want.substr(0, 400);
}

void runCorpus(bool compat) {
  const std::vector<corpus::Case> cases = corpus::ReadCases();
  if (cases.empty()) GTEST_SKIP() << "no corpus at " << corpus::Dir();
  const std::set<std::string> known = corpus::ReadKnownDifferences(compat);
  if (!compat) {
    ASSERT_FALSE(known.empty());
  }
  int agree = 0, differ = 0;
  for (const corpus::Case& c : cases) {
    const std::string difference = runCase(c, compat);
    const bool listed = known.count(c.raw) > 0;
    if (difference.empty()) {
      ++agree;
      EXPECT_FALSE(listed) << c.raw << " is listed as a known difference but now agrees";
    } else {
      ++differ;
      EXPECT_TRUE(listed) << c.raw << " (" << c.template_name << "): " << difference;
    }
  }
  std::printf("ntc corpus%s: %d cases agree, %d differ\n", compat ? " under compat" : "", agree,
              differ);
}

TEST(NtcCorpusTest, RecordsMatchExceptKnownDifferences) { runCorpus(/*compat=*/false); }

TEST(NtcCorpusTest, RecordsMatchUnderCompat) { runCorpus(/*compat=*/true); }

}  // namespace
}  // namespace textfsm
