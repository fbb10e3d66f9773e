// ExecutePythonTemplate: expands the "$NAME", "${NAME}" and "$$" references
// of a rule's match part into the Values' named groups.
//
// The references are first rewritten into actions of a tiny text-template
// language ({{.NAME}}, {{"text"}}), which is then rendered with the variable
// map as its data. Rendering knows only those two action forms; anything
// else between "{{" and "}}" fails with "template: test:1: ...".
//
// Thread safety: pure function.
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

namespace re2 {
class RE2;
}

namespace textfsm {

// The expansion of the rules of one template: set up once for its Values,
// then used for each rule. A rule's bare references are looked up by the
// names that follow its "$" signs, so expanding costs the rule's length, not
// the number of Values. Names that are not words are patterns; while a
// template has any, every name is tried in turn on every rule, each
// pattern compiled once.
class ReferenceExpander {
 public:
  // vars_map must outlive the expander.
  explicit ReferenceExpander(const std::map<std::string, std::string>& vars_map);
  ~ReferenceExpander();
  ReferenceExpander(const ReferenceExpander&) = delete;
  ReferenceExpander& operator=(const ReferenceExpander&) = delete;

  // Fails, among other things, when the result would be longer than
  // max_size bytes (the text says so).
  platform::Result<std::string> Expand(
      std::string_view pytemplate,
      size_t max_size = std::numeric_limits<size_t>::max()) const;

  const std::map<std::string, std::string>& vars_map() const { return vars_map_; }

 private:
  struct PatternName;
  platform::Result<std::string> replaceBareReferences(std::string s) const;

  const std::map<std::string, std::string>& vars_map_;
  // Every name, longest first (ties in name order): the order of replacing.
  std::vector<const std::string*> names_;
  // Each word name and its place in names_.
  std::unordered_map<std::string_view, size_t> word_names_;
  size_t longest_word_ = 0;
  std::vector<std::unique_ptr<PatternName>> pattern_names_;  // in names_ order
};

platform::Result<std::string> ExecutePythonTemplate(
    std::string_view pytemplate, const std::map<std::string, std::string>& vars_map);

// Renders a text template named "test" with vars_map as its data; fails when
// the result would be longer than max_size bytes.
platform::Result<std::string> RenderTemplate(
    std::string_view text, const std::map<std::string, std::string>& vars_map,
    size_t max_size = std::numeric_limits<size_t>::max());

// The failure text of an expansion longer than max_size bytes.
std::string ExpansionTooLong(size_t max_size);

}  // namespace textfsm

#endif  // TEXTFSM_PYTEMPLATE_H_
