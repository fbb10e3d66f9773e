// Command-line options: a small parser for single-dash long options.
//
// A FlagSet holds the options of one program. Each option is defined once,
// with a name, a default and a help text; the definition returns a pointer to
// the option's value, which Parse overwrites when the option is given and
// which stays valid for the FlagSet's lifetime.
//
// Syntax accepted by Parse:
//   -name value, -name=value, --name value, --name=value
//   a switch (Bool) is turned on by "-name" alone, or set with "-name=V"
//   where V is one of 1 t T true TRUE True / 0 f F false FALSE False; the
//   argument after a switch is never its value.
//   Int values are signed decimal, hexadecimal with "0x"/"0X", or octal with
//   a leading zero.
// Parsing stops at the first argument that is not an option ("-" alone is
// not one) or after a lone "--", which is consumed; the arguments left are
// returned. An option given twice keeps the last value.
//
// On -h, -help or --help (unless the program defines such an option) Parse
// writes only the usage listing; on an error it writes one line naming the
// problem and then the listing. Both go to the stream given to Parse; the
// outcome is returned and the caller chooses the exit status (conventionally
// 2 for kError).
//
// The listing:
//   Usage of PROGRAM:
//     -name kind
//       \thelp text (default ...)
// with options in byte order of their names, the kind word being "string"
// or "int" (none for switches, "value" for a repeated option), and the
// default shown only when it is not empty, zero or off (text defaults in
// double quotes). Options defined with Secret() never show their default.
//
// Thread safety: a FlagSet is used from one thread.
#ifndef PLATFORM_FLAGS_FLAGS_H_
#define PLATFORM_FLAGS_FLAGS_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::flags {

enum class ParseOutcome {
  kOk,    // every option parsed; ParseResult::arguments holds the rest
  kHelp,  // -h / -help / --help: the listing was written
  kError  // the problem and the listing were written
};

// Where one value of an option was found: `length` bytes from `offset` of
// the argument at `argument` (an index into the parsed arguments).
struct ValuePlace {
  size_t argument = 0;
  size_t offset = 0;
  size_t length = 0;
};

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::kOk;
  std::vector<std::string> arguments;  // what follows the options
  // The places of every value given to an option defined with Secret(), in
  // the order seen (also those seen before an error), so that the caller
  // can wipe them from memory it keeps elsewhere.
  std::vector<ValuePlace> secret_places;
};

class FlagSet {
 public:
  // program is the name shown in "Usage of PROGRAM:", usually argv[0].
  explicit FlagSet(std::string program);
  ~FlagSet();
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  std::string* String(std::string name, std::string default_value, std::string help);
  // A text option whose default never appears in the listing (passwords).
  std::string* Secret(std::string name, std::string default_value, std::string help);
  int64_t* Int(std::string name, int64_t default_value, std::string help);
  // A text option that may be given several times: each value is appended,
  // in order. Empty unless given.
  std::vector<std::string>* Strings(std::string name, std::string help);
  bool* Bool(std::string name, bool default_value, std::string help);

  // arguments excludes the program name (argv + 1).
  ParseResult Parse(const std::vector<std::string>& arguments, std::FILE* output);
  ParseResult Parse(int argc, const char* const* argv, std::FILE* output);

  // True when the option was given on the command line.
  bool WasSet(std::string_view name) const;

  std::string Usage() const;

 private:
  struct Flag;
  Flag* define(std::string name, std::string help);
  Flag* find(std::string_view name) const;

  std::string program_;
  std::vector<std::unique_ptr<Flag>> flags_;
};

}  // namespace platform::flags

#endif  // PLATFORM_FLAGS_FLAGS_H_
