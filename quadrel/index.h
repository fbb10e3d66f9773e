// TemplateIndex: the template directory's "index" file, which maps a
// platform and a command, abbreviated or not, to the templates that parse it.
//
// The file holds comment lines ("#" first), blank lines, the header line
// "Template, Hostname, Platform, Command" and then one comma-separated row per
// entry. Template names one template or several joined by ":"; Hostname,
// Platform and Command are regular expressions, matched from the start of the
// text; they are written for a backtracking dialect, so one that RE2 cannot
// compile for lookaround or backreferences is compiled with PCRE2. In
// Command, "abc[[xyz]]" stands for "abc(x(y(z)?)?)?", so that every
// abbreviation of "abcxyz" down to "abc" matches; an expression holds at
// most 1 MiB, Command's once expanded. Hostname is checked but not used:
// quadrel knows no host name.
//
// Parse() reads and checks the whole file; the first line that is not right
// (no header, a missing or surplus column, a template name that is not a
// file name in the template directory, an expression that does not parse)
// is the error, "PATH:N: DESCRIPTION". It compiles nothing. Find() tries the
// rows in order, each distinct Platform expression once and the Command
// expression of a row whose Platform matches, up to the first row that
// matches; it matches the plain start of an expression (its text and
// abbreviations, all of most expressions) itself and compiles an
// expression only when it is more than that and the text starts so, so
// that a run pays for a few expressions rather than for the whole file.
//
// Thread safety: immutable after Parse(); Find() keeps what it compiles to
// itself, so it may run on several threads.
#ifndef QUADREL_INDEX_H_
#define QUADREL_INDEX_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status/status.h"

namespace quadrel {

struct IndexRow {
  int line = 0;      // 1-based line number in the file
  int platform = 0;  // position in the index's distinct Platform expressions
  // The Template column, checked, in TemplateIndex's copy of the file.
  std::string_view template_column;

  // The file names the row names, the first one first.
  std::vector<std::string> templates() const;
};

// For TemplateIndex alone. Most expressions of an index are plain text and
// abbreviations ("sh[[ow]] ver[[sion]]", "cisco_ios"); of the others, most
// start so. A pattern keeps those plain pieces, the ones its expression
// starts with (all of it when whole), which a text must start with for the
// expression to match, so that Find compiles only expressions that may.
struct PlainPiece {
  PlainPiece(std::string_view text, bool abbreviated)
      : data(text.data()), size(static_cast<uint32_t>(text.size())), abbreviated(abbreviated) {}
  std::string_view text() const { return {data, size}; }

  // The text, in TemplateIndex's copy of the file (a line is far shorter
  // than 4 GiB); a thousand rows have some thousands of pieces, kept small.
  const char* data;
  uint32_t size;
  bool abbreviated;  // matches the text down to none of its characters
};
struct IndexPattern {
  uint32_t first_piece = 0;  // in TemplateIndex's pieces
  uint32_t piece_count = 0;
  bool whole = false;        // the pieces are the whole expression
  // The column as written (Command's abbreviations as "[[...]]"), in
  // TemplateIndex's copy of the file: compiled when not whole.
  std::string_view written;
};

class TemplateIndex {
 public:
  // path names the file in error messages only. The index keeps text.
  static platform::Result<TemplateIndex> Parse(std::string text, const std::string& path);

  // The first row whose Platform matches platform and whose Command matches
  // command, both from the start of the text; nullptr when there is none.
  // An expression that cannot be compiled or matched (PCRE2's match limit)
  // on a row tried before that one is the error, "PATH:N: DESCRIPTION".
  platform::Result<const IndexRow*> Find(std::string_view platform,
                                         std::string_view command) const;

  const std::vector<IndexRow>& rows() const { return rows_; }

 private:
  platform::Result<bool> matches(const IndexPattern& pattern, std::string_view column,
                                 std::string_view text, int line) const;

  std::string path_;
  std::unique_ptr<const std::string> text_;  // the file, which the pieces point into
  std::vector<PlainPiece> pieces_;
  std::vector<IndexPattern> platforms_;  // the distinct Platform expressions
  std::vector<IndexRow> rows_;
  std::vector<IndexPattern> commands_;  // of each row
};

// The Command column's abbreviations expanded: "sh[[ow]]" gives "sh(o(w)?)?".
std::string ExpandCompletion(std::string_view command);

// The platform an index row is matched against: the lower-cased vendor, and
// "_" and the lower-cased os when os is not empty.
std::string IndexPlatform(std::string_view vendor, std::string_view os);

}  // namespace quadrel

#endif  // QUADREL_INDEX_H_
