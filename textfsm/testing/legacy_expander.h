// The reference expansion as it was before the one scanner of pytemplate.h,
// for tests that compare the two: LegacyExpander rewrites a match part into
// a small text-template language and renders it (the default rules);
// LegacyExpandReferences substitutes directly (the compatibility rules).
#ifndef TEXTFSM_TESTING_LEGACY_EXPANDER_H_
#define TEXTFSM_TESTING_LEGACY_EXPANDER_H_

#include <cstddef>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/status/status.h"

namespace textfsm::testing {

class LegacyExpander {
 public:
  explicit LegacyExpander(const std::map<std::string, std::string>& vars_map);
  ~LegacyExpander();
  LegacyExpander(const LegacyExpander&) = delete;
  LegacyExpander& operator=(const LegacyExpander&) = delete;

  platform::Result<std::string> Expand(
      std::string_view pytemplate,
      size_t max_size = std::numeric_limits<size_t>::max()) const;

 private:
  struct PatternName;
  platform::Result<std::string> replaceBareReferences(std::string s) const;

  const std::map<std::string, std::string>& vars_map_;
  std::vector<const std::string*> names_;
  std::unordered_map<std::string_view, size_t> word_names_;
  size_t longest_word_ = 0;
  std::vector<std::unique_ptr<PatternName>> pattern_names_;
};

platform::Result<std::string> LegacyRenderTemplate(
    std::string_view text, const std::map<std::string, std::string>& vars_map,
    size_t max_size = std::numeric_limits<size_t>::max());

platform::Result<std::string> LegacyExpandReferences(
    std::string_view match, const std::map<std::string, std::string>& vars_map, int line_num);

}  // namespace textfsm::testing

#endif  // TEXTFSM_TESTING_LEGACY_EXPANDER_H_
