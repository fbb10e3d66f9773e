// Small helpers shared by the whole engine: white space, word characters,
// list membership, the inner group names of a Value's expression, and the
// text of a regular expression compile error.
//
// Thread safety: pure functions.
#ifndef TEXTFSM_UTILS_H_
#define TEXTFSM_UTILS_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"

namespace re2 {
class RE2;
}

namespace textfsm {

// The white space and the word characters of the engine's own patterns (\s
// and \w): tab, line feed, form feed, carriage return and space; ASCII
// letters, digits and "_".
inline bool IsRegexSpace(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
inline bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
// Whether text is one or more word characters.
bool IsWord(std::string_view text);

// str without its trailing Unicode white space.
std::string_view TrimRightSpace(std::string_view str);
// str without Unicode white space at either end.
std::string_view TrimSpace(std::string_view str);
// The pieces of str between runs of Unicode white space; none are empty.
std::vector<std::string_view> SplitFields(std::string_view str);

// Position of the first element of arr equal to elem, or -1.
int FindIndex(const std::vector<std::string>& arr, std::string_view elem);

// The names of the "(?P<name>" openings in r whose name is lowercase ASCII
// letters, in order; fails with "Duplicate name '%s'" on a repeated one.
platform::Result<std::vector<std::string>> GetGroupNames(std::string_view r);

// An expression as a message quotes it: whole up to kMaxQuotedChars
// characters, else its first kMaxQuotedChars characters and "...".
inline constexpr size_t kMaxQuotedChars = 1000;
std::string QuotedExpression(std::string_view expression);

// The loader's and the parser's errors that name a template or input line:
// "N Line: TEXT"; "N Line: Scanner Error DESCRIPTION" for a line that could
// not be read; "Line N: Invalid regular expression 'EXPRESSION'. Error:
// 'ERROR'" with the expression quoted as QuotedExpression does.
platform::Status LineError(int line_num, std::string_view text);
platform::Status ScannerError(int line_num, const platform::Status& status);
platform::Status InvalidRegex(int line_num, std::string_view regex, std::string_view error);

// The description of why re failed to compile:
// "error parsing regexp: <kind>: `<offending part>`".
std::string RegexpErrorText(const re2::RE2& re);

}  // namespace textfsm

#endif  // TEXTFSM_UTILS_H_
