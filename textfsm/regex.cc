#include "textfsm/regex.h"

#include <re2/set.h>

#include "textfsm/utils.h"

namespace textfsm {

size_t Re2NodeBound(std::string_view pattern) {
  size_t nodes = 4;  // the top of the tree
  bool in_run = false;
  for (const char c : pattern) {
    switch (c) {
      case '(':
      case '|':  // a group or a branch, and the sequence it holds
        nodes += 2;
        in_run = false;
        break;
      case '\\': case '.': case '+': case '*': case '?': case ')': case '[': case ']':
      case '{': case '}': case '^': case '$':
        nodes += 1;
        in_run = false;
        break;
      default:  // one literal string, or two when a repetition takes its last character
        if (!in_run) nodes += 2;
        in_run = true;
    }
  }
  // Long sequences and alternations are split into pieces of their own.
  return nodes + nodes / 1024;
}

std::unique_ptr<re2::RE2> TooLargeRe2() {
  re2::RE2::Options options = QuietOptions();
  // Room for no program at all (0 would mean no limit): even the empty
  // expression fails to compile.
  options.set_max_mem(64);
  return std::make_unique<re2::RE2>("", options);
}

std::unique_ptr<re2::RE2> CompileQuiet(std::string_view pattern) {
  if (!FitsRe2(pattern)) return TooLargeRe2();
  return std::make_unique<re2::RE2>(re2::StringPiece(pattern.data(), pattern.size()),
                                    QuietOptions());
}

namespace {

// Whether pattern is of a syntax so plain that RE2 surely parses it: ASCII
// characters that are no syntax, escaped punctuation, \s \S \d \D \w
// \W \b \B, ".", "^", "$", "|", balanced "(" or "(?:" and ")", and one of
// "?", "*" or "+" after a character, a class escape, "." or ")". Anything
// else is RE2's to decide; RE2's parse takes some microseconds, this a few
// nanoseconds a character.
bool plainSyntax(std::string_view pattern) {
  if (pattern.size() > 1000) return false;
  int depth = 0;
  bool repeatable = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c < 0x20 || c > 0x7e) return false;
    bool atom = false;
    switch (c) {
      case '\\': {
        if (++i == pattern.size()) return false;
        const char escaped = pattern[i];
        if (std::string_view("sSdDwW").find(escaped) != std::string_view::npos ||
            (escaped >= 0x21 && escaped <= 0x7e && !IsWordChar(escaped))) {
          atom = true;
        } else if (escaped != 'b' && escaped != 'B') {
          return false;
        }
        break;
      }
      case '(':
        if (pattern.substr(i + 1, 2) == "?:") {
          i += 2;
        } else if (pattern.substr(i + 1, 1) == "?") {
          return false;
        }
        ++depth;
        break;
      case ')':
        if (--depth < 0) return false;
        atom = true;
        break;
      case '?': case '*': case '+':
        if (!repeatable) return false;
        break;
      case '[': case ']': case '{': case '}': return false;
      case '.': atom = true; break;
      case '^': case '$': case '|': break;
      default: atom = true; break;
    }
    repeatable = atom;
  }
  return depth == 0;
}

}  // namespace

bool ParsesQuietly(std::string_view pattern) {
  if (plainSyntax(pattern)) return true;
  if (!FitsRe2(pattern)) return false;
  re2::RE2::Set checker(QuietOptions(), re2::RE2::UNANCHORED);
  return checker.Add(re2::StringPiece(pattern.data(), pattern.size()), nullptr) >= 0;
}

}  // namespace textfsm
