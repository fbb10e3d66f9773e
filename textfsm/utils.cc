// White space here is Unicode's (platform/unicode); the texts are UTF-8
// bytes, and bytes that are not valid UTF-8 are never white space.
#include "textfsm/utils.h"

#include <re2/re2.h>

#include <algorithm>

#include "platform/unicode/unicode.h"

namespace textfsm {

using platform::unicode::SpaceAt;
using platform::unicode::SpaceBefore;

// The empty check is needed because std::all_of is true for an empty range, and an empty text is
// not a word.
bool IsWord(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), IsWordChar);
}

// Walks back from the end one white space character at a time: SpaceBefore gives the byte length
// of the one that ends at end, or 0 when there is none. The result is a view into str, so it must
// not outlive the text behind str.
std::string_view TrimRightSpace(std::string_view str) {
  size_t end = str.size();
  while (end > 0) {
    const size_t len = SpaceBefore(str, end);
    if (len == 0) break;
    end -= len;
  }
  return str.substr(0, end);
}

// The right end goes first, so a text of nothing but white space is already empty when the loop
// from the left begins, and start never passes the end.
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
  // start is the first byte of the field being read, or npos while between fields. That is why a
  // run of white space, or white space at either end, adds no empty field.
  size_t i = 0, start = std::string_view::npos;
  while (i < str.size()) {
    const size_t len = SpaceAt(str, i);
    if (len > 0) {
      if (start != std::string_view::npos) fields.push_back(str.substr(start, i - start));
      start = std::string_view::npos;
      i += len;
    } else {
      if (start == std::string_view::npos) start = i;
      // One byte is enough even inside a longer character: its remaining bytes do not begin a
      // valid one, so SpaceAt does not take them for white space.
      ++i;
    }
  }
  // A field that reaches the end of str has no white space after it to close it.
  if (start != std::string_view::npos) fields.push_back(str.substr(start));
  return fields;
}

int FindIndex(const std::vector<std::string>& arr, std::string_view elem) {
  for (size_t i = 0; i < arr.size(); ++i) {
    if (arr[i] == elem) return static_cast<int>(i);
  }
  return -1;
}

// Searches the plain text of r without parsing the expression. In "(?P<speed>x)" i is 0 and end
// stops at 9, on the ">", so the name is the 5 bytes from offset 4.
platform::Result<std::vector<std::string>> GetGroupNames(std::string_view r) {
  constexpr std::string_view kOpen = "(?P<";
  std::vector<std::string> names;
  size_t i = 0;
  while ((i = r.find(kOpen, i)) != std::string_view::npos) {
    size_t end = i + kOpen.size();
    while (end < r.size() && r[end] >= 'a' && r[end] <= 'z') ++end;
    // Passes over an empty name, a name cut off by the end of r, and one holding anything but
    // lowercase letters. "(?P<A>" is therefore neither returned nor checked for repeats.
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
    // Reached at the first byte of character 1001, so exactly 1000 characters come back whole and
    // the cut falls between two characters.
    if (chars++ == kMaxQuotedChars) return std::string(expression.substr(0, i)) + "...";
  }
  return std::string(expression);
}

platform::Status LineError(int line_num, std::string_view text) {
  return platform::Status::Error(std::to_string(line_num) + " Line: " + std::string(text));
}

platform::Status ScannerError(int line_num, const platform::Status& status) {
  return LineError(line_num, "Scanner Error " + status.message());
}

platform::Status InvalidRegex(int line_num, std::string_view regex, std::string_view error) {
  return platform::Status::Error("Line " + std::to_string(line_num) +
                                 ": Invalid regular expression '" + QuotedExpression(regex) +
                                 "'. Error: '" + std::string(error) + "'");
}

// Meant for an re that failed to compile; codes without a case of their own, the one for no error
// included, give "internal error". For "(a{2,1})" the text ends in "invalid repeat count:
// `{2,1}`". The offending part can be long, so it is shortened like a quoted expression.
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
