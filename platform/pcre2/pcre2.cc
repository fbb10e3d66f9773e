#include "platform/pcre2/pcre2.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>

namespace platform::pcre2 {
namespace {

constexpr size_t kJitStackSize = 1 << 20;

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  const int length = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (length < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(length));
}

}  // namespace

struct Regex::Handles {
  ~Handles() {
    pcre2_match_data_free(match_data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(jit_stack);
    pcre2_code_free(code);
  }
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* match_data = nullptr;
};

Regex::Regex(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}
Regex::~Regex() = default;

Result<std::unique_ptr<Regex>> Regex::Compile(std::string_view pattern, const Options& options) {
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DUPNAMES;
  if (options.ucp) flags |= PCRE2_UCP;
  int error = 0;
  PCRE2_SIZE offset = 0;
  auto handles = std::make_unique<Handles>();
  handles->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                flags, &error, &offset, nullptr);
  if (handles->code == nullptr) {
    const size_t at = std::min<size_t>(offset, pattern.size());
    return Status::Error("error parsing regexp: " + errorText(error) + ": `" +
                         std::string(pattern.substr(at)) + "`");
  }
  handles->context = pcre2_match_context_create(nullptr);
  handles->match_data = pcre2_match_data_create_from_pattern(handles->code, nullptr);
  if (handles->context == nullptr || handles->match_data == nullptr) {
    return Status::Error("error parsing regexp: out of memory");
  }
  pcre2_set_match_limit(handles->context, options.match_limit);
  pcre2_set_depth_limit(handles->context, options.depth_limit);
  if (pcre2_jit_compile(handles->code, PCRE2_JIT_COMPLETE) == 0) {
    handles->jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackSize, nullptr);
    if (handles->jit_stack != nullptr) {
      pcre2_jit_stack_assign(handles->context, nullptr, handles->jit_stack);
    }
  }

  auto regex = std::unique_ptr<Regex>(new Regex(std::move(handles)));
  regex->match_limit_ = options.match_limit;
  pcre2_code* code = regex->handles_->code;
  uint32_t count = 0, name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  regex->groups_ = static_cast<int>(count);
  for (uint32_t i = 0; i < name_count; ++i) {
    const PCRE2_SPTR entry = table + i * entry_size;
    const int index = (entry[0] << 8) | entry[1];
    regex->names_.emplace_back(index, reinterpret_cast<const char*>(entry + 2));
  }
  std::sort(regex->names_.begin(), regex->names_.end());
  return regex;
}

Regex::Outcome Regex::Match(std::string_view text, bool anchor_start, std::string_view* groups,
                            int n, uint32_t match_limit) const {
  static const char kEmpty[] = "";
  if (text.data() == nullptr) text = std::string_view(kEmpty, 0);
  pcre2_set_match_limit(handles_->context, match_limit == 0 ? match_limit_
                                                            : std::min(match_limit, match_limit_));
  const int rc = pcre2_match(handles_->code, reinterpret_cast<PCRE2_SPTR>(text.data()),
                             text.size(), 0, anchor_start ? PCRE2_ANCHORED : 0,
                             handles_->match_data, handles_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return Outcome::kNoMatch;
  if (rc < 0) return Outcome::kLimit;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(handles_->match_data);
  const int pairs = static_cast<int>(pcre2_get_ovector_count(handles_->match_data));
  for (int i = 0; i < n; ++i) {
    if (i >= pairs || ovector[2 * i] == PCRE2_UNSET) {
      groups[i] = std::string_view();
    } else {
      groups[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  return Outcome::kMatch;
}

Regex::Outcome MatchBudget::Match(const Regex& re, std::string_view text, bool anchor_start,
                                  std::string_view* groups, int n) {
  const uint64_t trial = std::min<uint64_t>(
      re.match_limit() / kTrialDivisor + uint64_t{kTrialStepsPerByte} * text.size(),
      re.match_limit());
  const Regex::Outcome outcome =
      re.Match(text, anchor_start, groups, n, std::max<uint32_t>(static_cast<uint32_t>(trial), 1));
  if (outcome != Regex::Outcome::kLimit || trial == re.match_limit()) return outcome;
  if (left_ == 0) return Regex::Outcome::kBudgetSpent;
  --left_;
  ++charged_;
  return re.Match(text, anchor_start, groups, n);
}

}  // namespace platform::pcre2
