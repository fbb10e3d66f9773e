// The shared real-world corpus for tests: templates from a public
// collection, device outputs, and the records another engine made of them.
// Its cases are listed in CORPUS_DIR/ntc/cases.tsv; the cases whose records
// are known to differ here, each with its reason, are listed once, in
// textfsm/testdata/ntc_known_differences.tsv, for every harness that runs
// the corpus.
//
// Thread safety: functions over files that nothing writes while tests run.
#ifndef TEXTFSM_CORPUS_CORPUS_H_
#define TEXTFSM_CORPUS_CORPUS_H_

#include <set>
#include <string>
#include <vector>

#include "textfsm/corpus/value.h"
#include "textfsm/record.h"

namespace textfsm::corpus {

struct Case {
  std::string raw;            // the device output, relative to Dir()
  std::string yml;            // the expected records, relative to Dir()
  std::string vendor, os, command;
  std::string template_name;  // the file in TemplateDir()
};

// The corpus folder, and its template folder.
std::string Dir();
std::string TemplateDir();

// Every case, in the order of cases.tsv; none when the corpus is absent
// (tests then skip, saying so).
std::vector<Case> ReadCases();

// The raw paths of the cases known to differ by default or, with compat,
// under Options::compat. Each listed case names the modes in which it
// differs: "compat-only" (it agrees under compat) or "both".
std::set<std::string> ReadKnownDifferences(bool compat = false);

// The engine's records as a Value: an array of objects, each member a
// scalar, an array of scalars, an object of scalars or an array of them; a
// null entry (kNullEntry) is a null scalar.
Value RecordsValue(const std::vector<Record>& records);

}  // namespace textfsm::corpus

#endif  // TEXTFSM_CORPUS_CORPUS_H_
