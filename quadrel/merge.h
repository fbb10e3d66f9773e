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
// The join is a view (records.h) over the templates' record stores: nothing
// is copied, and each shown record names the record of each store it takes
// its cells from. Key Values are compared by their whole value (kind and
// content), through a hash of each later store's records, first one first.
//
// Thread safety: pure function; the stores must outlive the view.
#ifndef QUADREL_MERGE_H_
#define QUADREL_MERGE_H_

#include <string>
#include <vector>

#include "quadrel/records.h"
#include "textfsm/record_store.h"

namespace quadrel {

// What one template made of the input.
struct TemplateRecords {
  const textfsm::RecordStore* store = nullptr;
  // The names of its Key Values.
  std::vector<std::string> keys;
};

// parts holds one template or more; of one, the view is WholeStore of its
// store.
RecordsView MergeRecords(const std::vector<TemplateRecords>& parts);

}  // namespace quadrel

#endif  // QUADREL_MERGE_H_
