// ReferenceExpander and ExecutePythonTemplate: expand the "$NAME",
// "${NAME}" and "$$" references of a rule's match part into the Values'
// named groups.
//
// One scanner reads the match part once, left to right, and at each
// reference does what the rules it was set up with say. The two rules:
//
// | in the match part  | ReferenceRules::kTemplate        | ReferenceRules::kCompat       |
// |--------------------|----------------------------------|-------------------------------|
// | "$$"               | "$", except that the last "$" of | "$", pairing from the left    |
// |                    | a run that starts a reference is |                               |
// |                    | that reference: "$$X" is "$" and |                               |
// |                    | X's group                        | ("$$X" is "$X")               |
// | "$NAME"            | the longest Value name that      | the longest run of letters,   |
// |                    | starts where the "$" ends; none: | digits and "_"; no such       |
// |                    | the text stays as it is          | Value: an error               |
// | "${TEXT}"          | TEXT of one or more characters   | TEXT up to the first "}",     |
// |                    | other than "$", "{" and "}",     | anything; no such Value: an   |
// |                    | the "}" not followed by "}";     | error                         |
// |                    | TEXT is read as a field: a name, |                               |
// |                    | "<no value>" when no Value has   |                               |
// |                    | it; "NAME.MORE" ends the result  |                               |
// |                    | there; anything else an error    |                               |
// | "{" and "}"        | themselves, but "{" directly     | themselves                    |
// |                    | before a reference or "}}" is an |                               |
// |                    | error, and an even run of "{"    |                               |
// |                    | directly before "}}" comes back  |                               |
// |                    | longer, with quotes (see below)  |                               |
// | Value names that   | patterns: "$" and what the name  | (looked up as text)           |
// | are not words      | matches there is read as a field |                               |
// | errors             | "template: test:1: ...", the     | "Line N: no Value named 'X'", |
// |                    | first in the text; a name that   | the first in the text         |
// |                    | is no pattern fails every rule   |                               |
//
// Braces under kTemplate, in detail: a run of "{" and the run of "}" right
// after it come back as they are, except that an odd run of "{" followed by
// two or more "}", or directly followed by a reference, is the error
// 'unexpected "{" in command', and 2p "{" (p > 0) followed by 2q or 2q+1
// "}" (q > 0) come back as 2p+2 "{", '"}}', 2q-2 "}", '"}}' and the odd
// "}": "{{}}" gives '{{{{"}}"}}'.
//
// Both rules bound the result: longer than max_size bytes is an error that
// names the rule line (checked after every other error of the text).
//
// Non-word Value names under kTemplate: at each "$" not taken by "${TEXT}",
// the names are tried in their order (longest first, ties in name order), a
// pattern anchored at that "$" against the match part as written; what its
// group matched is read like the TEXT of "${TEXT}". A pattern may match from
// any "$" of a run, a name only from the last.
//
// Thread safety: an expander is only read once built; Expand() may run on
// several threads at once.
#ifndef TEXTFSM_PYTEMPLATE_H_
#define TEXTFSM_PYTEMPLATE_H_

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/status/status.h"

namespace textfsm {

enum class ReferenceRules { kTemplate, kCompat };

// The expansion of the rules of one template: set up once for its Values,
// then used for each rule. A reference is looked up by the name that
// follows its "$", so expanding costs the rule's length, not the number of
// Values (a non-word name costs one anchored match at each reference).
class ReferenceExpander {
 public:
  // vars_map must outlive the expander.
  explicit ReferenceExpander(const std::map<std::string, std::string>& vars_map,
                             ReferenceRules rules = ReferenceRules::kTemplate);
  ~ReferenceExpander();
  ReferenceExpander(const ReferenceExpander&) = delete;
  ReferenceExpander& operator=(const ReferenceExpander&) = delete;

  // line_num names the rule line in the errors that name one.
  platform::Result<std::string> Expand(
      std::string_view match, int line_num,
      size_t max_size = std::numeric_limits<size_t>::max()) const;

 private:
  struct PatternName;
  struct Reference;
  class Output;

  bool readReference(std::string_view match, size_t dollar, Reference* ref) const;
  std::string_view wordNameAt(std::string_view match, size_t start) const;
  platform::Status expandReference(const Reference& ref, int line_num, Output* out) const;

  const std::map<std::string, std::string>& vars_map_;
  const ReferenceRules rules_;
  // Each word name and its place among all names, longest first (ties in
  // name order).
  std::unordered_map<std::string_view, size_t> word_names_;
  size_t longest_word_ = 0;
  std::vector<std::unique_ptr<PatternName>> pattern_names_;  // in that order
  // Under kTemplate, the failure of the first non-word name that is no
  // pattern: every expansion fails with it.
  platform::Status bad_pattern_;
};

// The match part expanded under ReferenceRules::kTemplate.
platform::Result<std::string> ExecutePythonTemplate(
    std::string_view pytemplate, const std::map<std::string, std::string>& vars_map);

}  // namespace textfsm

#endif  // TEXTFSM_PYTEMPLATE_H_
