// White space here is Unicode's: the ASCII controls tab to carriage return,
// space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000. The texts are UTF-8 bytes; the few multi-byte spaces are
// recognised by their encodings, and bytes that are not valid UTF-8 are never
// white space.
#include "textfsm/utils.h"

#include <re2/re2.h>

namespace textfsm {
namespace {

// Length of the white-space character that starts at s[i], or 0.
size_t SpaceAt(std::string_view s, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const size_t left = s.size() - i;
  const unsigned char c = byte(i);
  if ((c >= '\t' && c <= '\r') || c == ' ') return 1;
  if (c == 0xC2 && left >= 2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (left < 3) return 0;
  const unsigned char c1 = byte(i + 1), c2 = byte(i + 2);
  if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) return 3;
  if (c == 0xE2 && c1 == 0x80 &&
      ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
    return 3;
  if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) return 3;
  if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) return 3;
  return 0;
}

// Length of the white-space character that ends just before s[end], or 0.
size_t SpaceBefore(std::string_view s, size_t end) {
  for (size_t len = 1; len <= 3 && len <= end; ++len) {
    if (SpaceAt(s.substr(0, end), end - len) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view TrimRightSpace(std::string_view str) {
  size_t end = str.size();
  while (end > 0) {
    const size_t len = SpaceBefore(str, end);
    if (len == 0) break;
    end -= len;
  }
  return str.substr(0, end);
}

std::string_view TrimSpace(std::string_view str) {
  str = TrimRightSpace(str);
  size_t start = 0;
  while (start < str.size()) {
    const size_t len = SpaceAt(str, start);
    if (len == 0) break;
    start += len;
  }
  return str.substr(start);
}

std::vector<std::string_view> SplitFields(std::string_view str) {
  std::vector<std::string_view> fields;
  size_t i = 0, start = std::string_view::npos;
  while (i < str.size()) {
    const size_t len = SpaceAt(str, i);
    if (len > 0) {
      if (start != std::string_view::npos) fields.push_back(str.substr(start, i - start));
      start = std::string_view::npos;
      i += len;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) fields.push_back(str.substr(start));
  return fields;
}

int FindIndex(const std::vector<std::string>& arr, std::string_view elem) {
  for (size_t i = 0; i < arr.size(); ++i) {
    if (arr[i] == elem) return static_cast<int>(i);
  }
  return -1;
}

platform::Result<std::vector<std::string>> GetGroupNames(std::string_view r) {
  constexpr std::string_view kOpen = "(?P<";
  std::vector<std::string> names;
  size_t i = 0;
  while ((i = r.find(kOpen, i)) != std::string_view::npos) {
    size_t end = i + kOpen.size();
    while (end < r.size() && r[end] >= 'a' && r[end] <= 'z') ++end;
    if (end == i + kOpen.size() || end >= r.size() || r[end] != '>') {
      ++i;
      continue;
    }
    std::string name(r.substr(i + kOpen.size(), end - i - kOpen.size()));
    if (FindIndex(names, name) >= 0) {
      return platform::Status::Error("Duplicate name '" + name + "'");
    }
    names.push_back(std::move(name));
    i = end + 1;
  }
  return names;
}

std::string QuotedExpression(std::string_view expression) {
  // Characters are counted by the bytes that do not continue a UTF-8
  // sequence, so a cut never splits one.
  size_t chars = 0;
  for (size_t i = 0; i < expression.size(); ++i) {
    if ((static_cast<unsigned char>(expression[i]) & 0xC0) == 0x80) continue;
    if (chars++ == kMaxQuotedChars) return std::string(expression.substr(0, i)) + "...";
  }
  return std::string(expression);
}

std::string RegexpErrorText(const re2::RE2& re) {
  const char* kind;
  switch (re.error_code()) {
    case re2::RE2::ErrorBadEscape: kind = "invalid escape sequence"; break;
    case re2::RE2::ErrorBadCharClass:
    case re2::RE2::ErrorBadCharRange: kind = "invalid character class range"; break;
    case re2::RE2::ErrorMissingBracket: kind = "missing closing ]"; break;
    case re2::RE2::ErrorMissingParen: kind = "missing closing )"; break;
    case re2::RE2::ErrorUnexpectedParen: kind = "unexpected )"; break;
    case re2::RE2::ErrorTrailingBackslash: kind = "trailing backslash at end of expression"; break;
    case re2::RE2::ErrorRepeatArgument: kind = "missing argument to repetition operator"; break;
    case re2::RE2::ErrorRepeatSize: kind = "invalid repeat count"; break;
    case re2::RE2::ErrorRepeatOp: kind = "invalid nested repetition operator"; break;
    case re2::RE2::ErrorBadPerlOp: kind = "invalid or unsupported Perl syntax"; break;
    case re2::RE2::ErrorBadUTF8: kind = "invalid UTF-8"; break;
    case re2::RE2::ErrorBadNamedCapture: kind = "invalid named capture"; break;
    case re2::RE2::ErrorPatternTooLarge: kind = "expression too large"; break;
    default: kind = "internal error"; break;
  }
  return std::string("error parsing regexp: ") + kind + ": `" + QuotedExpression(re.error_arg()) +
         "`";
}

}  // namespace textfsm
