#include "textfsm/regex.h"

#include <re2/set.h>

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

bool ParsesQuietly(std::string_view pattern) {
  if (!FitsRe2(pattern)) return false;
  re2::RE2::Set checker(QuietOptions(), re2::RE2::UNANCHORED);
  return checker.Add(re2::StringPiece(pattern.data(), pattern.size()), nullptr) >= 0;
}

}  // namespace textfsm
