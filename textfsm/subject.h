// MatchSubject: an input line as the rules' expressions see it.
//
// RE2 lets no character class match a byte that is not part of valid UTF-8,
// so a stray byte in a device's output (a Latin-1 letter, say) would make
// "\S+" or ".*" stop short of it. Such a byte is therefore shown to the
// expressions as U+FFFD, which "." and negated classes match, one
// replacement per byte; the texts that groups capture are mapped back to the
// line's own bytes, byte for byte for the characters kept as they are (a
// group that begins inside a replacement takes its stray byte, one that
// ends inside it does not). Valid lines, the usual case, are used as they are.
//
// Thread safety: none; one subject per parse.
#ifndef TEXTFSM_SUBJECT_H_
#define TEXTFSM_SUBJECT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace textfsm {

class MatchSubject {
 public:
  // line must stay alive while the subject is used.
  void Reset(std::string_view line);

  // The text to match against.
  std::string_view text() const { return text_; }
  // Whether the line holds ASCII characters alone.
  bool ascii() const { return ascii_; }

  // The bytes of the line that piece, a part of text(), stands for.
  std::string_view Original(std::string_view piece) const;

 private:
  bool ascii_ = true;
  std::string_view line_;
  std::string_view text_;
  std::string repaired_;
  // For each byte offset of repaired_, and its end, the offset in line_.
  std::vector<uint32_t> offsets_;
};

}  // namespace textfsm

#endif  // TEXTFSM_SUBJECT_H_
