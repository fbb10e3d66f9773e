// MergeRecords: the records of several templates run over one input, joined
// onto the first template's records.
//
// Every record of the first template gets the Values of the later templates
// that it lacks. It takes them from the first record of a later template
// whose Key Values (the first template's Keys) equal its own, or, when the
// first template has no Key Value, from the later record at the same
// position; where no later record fits, the Value's empty value. A Value a
// record already has is never overwritten, so of two later templates with
// the same Value the earlier one wins.
//
// Thread safety: pure function.
#ifndef QUADREL_MERGE_H_
#define QUADREL_MERGE_H_

#include <map>
#include <string>
#include <vector>

#include "textfsm/record.h"

namespace quadrel {

// What one template made of the input.
struct TemplateRecords {
  std::vector<textfsm::Record> records;
  // Every Value of the template, with the empty value of its kind.
  std::map<std::string, textfsm::ValueData> empty_values;
  // The names of its Key Values.
  std::vector<std::string> keys;
};

std::vector<textfsm::Record> MergeRecords(std::vector<TemplateRecords> parts);

}  // namespace quadrel

#endif  // QUADREL_MERGE_H_
