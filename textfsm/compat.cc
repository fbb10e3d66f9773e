// Both scanners below walk an expression the way the regular-expression
// parser does at the level they need: a backslash takes the next character
// with it, and a bracket expression runs from "[" (a "]" right after the
// opening "[" or "[^" being a literal one) to the next unescaped "]", with
// POSIX classes such as "[:alpha:]" inside it taken whole.
#include "textfsm/compat.h"

namespace textfsm {
namespace {

// PCRE2's white space under UCP: \p{Z}, \h and \v.
constexpr std::string_view kSpaceMembers = "\\t\\n\\x0B\\f\\r\\x{85}\\x{180E}\\p{Z}";
constexpr std::string_view kWordMembers = "\\p{L}\\p{N}_";
// The same white space within ASCII (tab, line feed, vertical tab, form
// feed, carriage return, space), as a class that cannot start a range.
constexpr std::string_view kAsciiSpaceMembers = "[:space:]";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of "{,n}" at pattern[i], or 0 when there is none.
size_t openLowerBound(std::string_view pattern, size_t i) {
  if (pattern.substr(i, 2) != "{,") return 0;
  size_t j = i + 2;
  while (j < pattern.size() && isDigit(pattern[j])) ++j;
  if (j == i + 2 || j >= pattern.size() || pattern[j] != '}') return 0;
  return j + 1 - i;
}

// The end of the bracket expression that opens at pattern[i] ("["): the
// index just past its "]", or pattern.size() when it is not closed.
size_t bracketEnd(std::string_view pattern, size_t i) {
  size_t j = i + 1;
  if (j < pattern.size() && pattern[j] == '^') ++j;
  if (j < pattern.size() && pattern[j] == ']') ++j;
  while (j < pattern.size()) {
    if (pattern[j] == '\\') {
      j += 2;
    } else if (pattern.substr(j, 2) == "[:") {
      const size_t close = pattern.find(":]", j + 2);
      j = close == std::string_view::npos ? j + 1 : close + 2;
    } else if (pattern[j] == ']') {
      return j + 1;
    } else {
      ++j;
    }
  }
  return pattern.size();
}

// Appends the rewritten body of the bracket expression pattern[from, to).
void rewriteBracket(std::string_view body, RewrittenExpression* out) {
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\' || i + 1 >= body.size()) {
      out->re2 += body[i];
      out->re2_ascii += body[i];
      continue;
    }
    const char c = body[++i];
    if (c == 's') {
      out->re2_ascii += kAsciiSpaceMembers;
    } else {
      out->re2_ascii += '\\';
      out->re2_ascii += c;
    }
    switch (c) {
      case 's': out->re2 += kSpaceMembers; break;
      case 'd': out->re2 += "\\p{Nd}"; break;
      case 'D': out->re2 += "\\P{Nd}"; break;
      case 'w': out->re2 += kWordMembers; break;
      case 'S':
      case 'W':
        out->re2_cannot = true;
        [[fallthrough]];
      default:
        out->re2 += '\\';
        out->re2 += c;
    }
  }
}

}  // namespace

RewrittenExpression RewriteExpression(std::string_view pattern) {
  RewrittenExpression out;
  for (size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      const char e = pattern[i + 1];
      if (e == 'Q') {  // literal text up to \E, copied as it is
        const size_t end = pattern.find("\\E", i + 2);
        const size_t stop = end == std::string_view::npos ? pattern.size() : end + 2;
        out.re2.append(pattern.substr(i, stop - i));
        out.re2_ascii.append(pattern.substr(i, stop - i));
        out.pcre2.append(pattern.substr(i, stop - i));
        i = stop;
        continue;
      }
      switch (e) {
        case 's': out.re2 += "[" + std::string(kSpaceMembers) + "]"; break;
        case 'S': out.re2 += "[^" + std::string(kSpaceMembers) + "]"; break;
        case 'd': out.re2 += "\\p{Nd}"; break;
        case 'D': out.re2 += "\\P{Nd}"; break;
        case 'w': out.re2 += "[" + std::string(kWordMembers) + "]"; break;
        case 'W': out.re2 += "[^" + std::string(kWordMembers) + "]"; break;
        default: out.re2.append(pattern.substr(i, 2));
      }
      if (e == 's') {
        out.re2_ascii += "[" + std::string(kAsciiSpaceMembers) + "]";
      } else if (e == 'S') {
        out.re2_ascii += "[^" + std::string(kAsciiSpaceMembers) + "]";
      } else {
        out.re2_ascii.append(pattern.substr(i, 2));
      }
      out.pcre2.append(pattern.substr(i, 2));
      i += 2;
      continue;
    }
    if (c == '[') {
      const size_t end = bracketEnd(pattern, i);
      out.pcre2.append(pattern.substr(i, end - i));
      rewriteBracket(pattern.substr(i, end - i), &out);
      i = end;
      continue;
    }
    if (const size_t length = openLowerBound(pattern, i); length > 0) {
      const std::string bound = "{0" + std::string(pattern.substr(i + 1, length - 1));
      out.re2 += bound;
      out.re2_ascii += bound;
      out.pcre2 += bound;
      i += length;
      continue;
    }
    out.re2 += c;
    out.re2_ascii += c;
    out.pcre2 += c;
    ++i;
  }
  return out;
}

bool ParenthesesBalanceOutsideBrackets(std::string_view regex) {
  int open = 0, close = 0;
  for (size_t i = 0; i < regex.size();) {
    if (regex[i] == '\\') {
      i += 2;
    } else if (regex[i] == '[') {
      i = bracketEnd(regex, i);
    } else {
      if (regex[i] == '(') ++open;
      if (regex[i] == ')') ++close;
      ++i;
    }
  }
  return open == close;
}

}  // namespace textfsm
