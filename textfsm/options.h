// Options: how the engine reads and runs a template, chosen by the caller
// for one TextFSM and the parses that use it.
//
// compat follows the template collection's own engine where it differs from
// the default rules:
// - expressions that RE2 cannot compile for lookaround, backreferences or a
//   repeat count over 1000 run on PCRE2 (bounded per line); "{,n}" is
//   "{0,n}"; \s, \d and \w in template expressions are Unicode-aware;
// - rule lines substitute their Value references directly, and the Value
//   check counts only real parentheses (compat.h);
// - a List Value appends every capture of its group, a null when the group
//   took no part (record.h); a Filldown Value takes empty captures too; a
//   Fillup Value fills the earlier records as soon as it gets a value; a
//   record is saved when any entry is non-empty, and a record refused for
//   an empty Required Value still clears the Values.
//
// Thread safety: a plain value.
#ifndef TEXTFSM_OPTIONS_H_
#define TEXTFSM_OPTIONS_H_

namespace textfsm {

struct Options {
  bool compat = false;
};

}  // namespace textfsm

#endif  // TEXTFSM_OPTIONS_H_
