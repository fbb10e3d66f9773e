/*
 * Compiles a pattern with PCRE2, runs it over text under step and depth limits, and hands back the
 * groups as views into the caller's text. Compile makes the code, the match buffers and the sorted
 * group names before it returns a Regex, so a Regex can match at once. Both Match overloads end in
 * matchWith and differ in whose buffers they use: the Regex's own under its mutex, or a caller's
 * scratch without a lock. MatchBudget sits on top and may run one match twice, first under a small
 * limit and then under the full one.
 */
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

struct MatchScratch::Handles {
  // PCRE2's free functions accept null, so a set that Prepare filled only in part can be destroyed
  // too.
  ~Handles() {
    pcre2_match_data_free(match_data);
    pcre2_match_context_free(context);
    pcre2_jit_stack_free(jit_stack);
  }
  // Makes what is still missing for matching an expression of `want` pairs
  // (with a JIT stack when jit); false when short of memory for the context
  // or the match data (a missing JIT stack leaves the JIT's own small one).
  bool Prepare(uint32_t want, bool jit) {
    if (context == nullptr) context = pcre2_match_context_create(nullptr);
    // Match data made for 3 pairs also serves an expression of 1, so it is replaced only to grow.
    // If the allocation fails, match_data is null and pairs 0, and the next call tries again.
    if (pairs < want) {
      pcre2_match_data_free(match_data);
      match_data = pcre2_match_data_create(want, nullptr);
      pairs = match_data != nullptr ? want : 0;
    }
    if (jit && jit_stack == nullptr && context != nullptr) {
      jit_stack = pcre2_jit_stack_create(32 * 1024, kJitStackSize, nullptr);
      // With a null callback the last argument is the stack itself. The context keeps the pointer,
      // so the stack must outlive every match made with it.
      if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
    }
    return context != nullptr && match_data != nullptr;
  }
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  pcre2_match_data* match_data = nullptr;
  uint32_t pairs = 0;  // that match_data has room for
};

MatchScratch::MatchScratch() = default;
MatchScratch::~MatchScratch() = default;

struct Regex::Handles {
  ~Handles() { pcre2_code_free(code); }
  pcre2_code* code = nullptr;
  MatchScratch::Handles own;  // for Match() without a MatchScratch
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
    // Clamped because substr throws on a position past the end; exactly at the end the quoted rest
    // is empty.
    const size_t at = std::min<size_t>(offset, pattern.size());
    return Status::Error("error parsing regexp: " + errorText(error) + ": `" +
                         std::string(pattern.substr(at)) + "`");
  }
  // A failed JIT compile is no error: jit stays false and pcre2_match interprets the code.
  const bool jit = options.jit && pcre2_jit_compile(handles->code, PCRE2_JIT_COMPLETE) == 0;
  uint32_t count = 0;
  pcre2_pattern_info(handles->code, PCRE2_INFO_CAPTURECOUNT, &count);
  if (!handles->own.Prepare(count + 1, jit)) {
    return Status::Error("error parsing regexp: out of memory");
  }

  auto regex = std::unique_ptr<Regex>(new Regex(std::move(handles)));
  regex->options_ = options;
  regex->jit_ = jit;
  pcre2_code* code = regex->handles_->code;
  uint32_t name_count = 0, entry_size = 0;
  PCRE2_SPTR table = nullptr;
  pcre2_pattern_info(code, PCRE2_INFO_NAMECOUNT, &name_count);
  pcre2_pattern_info(code, PCRE2_INFO_NAMEENTRYSIZE, &entry_size);
  pcre2_pattern_info(code, PCRE2_INFO_NAMETABLE, &table);
  regex->groups_ = static_cast<int>(count);
  for (uint32_t i = 0; i < name_count; ++i) {
    const PCRE2_SPTR entry = table + i * entry_size;
    // An entry is the group number in two bytes, high byte first, then the null-terminated name:
    // 0, 3, 'a', 0 gives (3, "a").
    const int index = (entry[0] << 8) | entry[1];
    regex->names_.emplace_back(index, reinterpret_cast<const char*>(entry + 2));
  }
  // PCRE2 orders the table by name, so a(1), a(3), b(2) becomes a(1), b(2), a(3).
  std::sort(regex->names_.begin(), regex->names_.end());
  return regex;
}

namespace {

Regex::Outcome matchWith(pcre2_code* code, std::string_view text, bool anchor_start,
                         std::string_view* groups, int n, pcre2_match_data* match_data,
                         pcre2_match_context* context, uint32_t match_limit,
                         uint32_t depth_limit) {
  static const char kEmpty[] = "";
  // Null data marks a group that took no part. Without this, x* on a default-constructed view
  // could not report its empty match as a match.
  if (text.data() == nullptr) text = std::string_view(kEmpty, 0);
  // Set before each run, since a scratch's context passes from one expression to another and would
  // keep the previous limits.
  pcre2_set_match_limit(context, match_limit);
  pcre2_set_depth_limit(context, depth_limit);
  const int rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0,
                             anchor_start ? PCRE2_ANCHORED : 0, match_data, context);
  if (rc == PCRE2_ERROR_NOMATCH) return Regex::Outcome::kNoMatch;
  if (rc < 0) return Regex::Outcome::kLimit;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(match_data);
  const int pairs = static_cast<int>(pcre2_get_ovector_count(match_data));
  for (int i = 0; i < n; ++i) {
    if (i >= pairs || ovector[2 * i] == PCRE2_UNSET) {
      groups[i] = std::string_view();
    } else {
      groups[i] = text.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i]);
    }
  }
  return Regex::Outcome::kMatch;
}

// A call's own limit (0: none) within the expression's.
uint32_t effectiveLimit(uint32_t call_limit, uint32_t limit) {
  return call_limit == 0 ? limit : std::min(call_limit, limit);
}

}  // namespace

Regex::Outcome Regex::Match(std::string_view text, bool anchor_start, std::string_view* groups,
                            int n, uint32_t match_limit) const {
  // Held until the groups are filled, because matchWith reads the offsets from match data that all
  // callers without a scratch share.
  const std::lock_guard<std::mutex> lock(mutex_);
  const MatchScratch::Handles& own = handles_->own;
  return matchWith(handles_->code, text, anchor_start, groups, n, own.match_data, own.context,
                   effectiveLimit(match_limit, options_.match_limit), options_.depth_limit);
}

Regex::Outcome Regex::Match(std::string_view text, bool anchor_start, std::string_view* groups,
                            int n, MatchScratch& scratch, uint32_t match_limit) const {
  if (scratch.handles_ == nullptr) scratch.handles_ = std::make_unique<MatchScratch::Handles>();
  MatchScratch::Handles& h = *scratch.handles_;
  // Short of memory for buffers of its own, the match takes the Regex's.
  if (!h.Prepare(static_cast<uint32_t>(groups_) + 1, jit_)) {
    return Match(text, anchor_start, groups, n, match_limit);
  }
  return matchWith(handles_->code, text, anchor_start, groups, n, h.match_data, h.context,
                   effectiveLimit(match_limit, options_.match_limit), options_.depth_limit);
}

Regex::Outcome MatchBudget::Match(const Regex& re, std::string_view text, bool anchor_start,
                                  std::string_view* groups, int n, MatchScratch* scratch) {
  const auto match = [&](uint32_t limit) {
    return scratch != nullptr ? re.Match(text, anchor_start, groups, n, *scratch, limit)
                              : re.Match(text, anchor_start, groups, n, limit);
  };
  // With a match limit of 5,000,000, a text of 17 bytes gets 5000 + 64 * 17 = 6088 steps. One of
  // 100,000 bytes would get 6,405,000 and is cut to the full limit. The sum is taken in 64 bits so
  // that a long text cannot wrap it.
  const uint64_t trial = std::min<uint64_t>(
      re.match_limit() / kTrialDivisor + uint64_t{kTrialStepsPerByte} * text.size(),
      re.match_limit());
  // At least 1, because Regex::Match reads 0 as no limit of the call's own and would run the full
  // one.
  const Regex::Outcome outcome = match(std::max<uint32_t>(static_cast<uint32_t>(trial), 1));
  // A trial that already had the full limit is final: a second run could do no more, so nothing is
  // charged.
  if (outcome != Regex::Outcome::kLimit || trial == re.match_limit()) return outcome;
  if (left_ == 0) return Regex::Outcome::kBudgetSpent;
  --left_;
  ++charged_;
  return match(0);
}

}  // namespace platform::pcre2
