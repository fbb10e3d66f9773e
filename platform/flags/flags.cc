// The parser walks the arguments once, left to right. Each argument that
// starts with one or two dashes names an option, optionally followed by
// "=value"; options that need a value and have none after "=" take the next
// argument whatever it looks like. Values are converted by the option's kind
// as soon as they are seen, so the first bad value stops the walk.
#include "platform/flags/flags.h"

#include <algorithm>

namespace platform::flags {

// Selects which value field of a Flag is in use, how Parse converts a value, and which kind word
// Usage prints.
enum class Kind { kString, kInt, kBool, kStrings };

// One option. Callers hold pointers into its value fields, so a Flag must never move or be
// replaced while its FlagSet lives.
struct FlagSet::Flag {
  std::string name;
  std::string help;
  Kind kind = Kind::kString;
  // False only for Secret options; it also makes Parse record where their values were found.
  bool show_default = true;
  bool set = false;
  std::string text_value;
  // Defaults are kept apart from the values because Parse overwrites the values, and a listing
  // written after that must still show the defaults.
  std::string text_default;
  int64_t int_value = 0;
  int64_t int_default = 0;
  bool bool_value = false;
  bool bool_default = false;
  std::vector<std::string> text_values;
};

namespace {

// Accepts only these exact spellings. Anything else, the empty text included, returns false and
// leaves *out untouched.
bool parseBool(std::string_view text, bool* out) {
  static constexpr std::string_view kTrue[] = {"1", "t", "T", "true", "TRUE", "True"};
  static constexpr std::string_view kFalse[] = {"0", "f", "F", "false", "FALSE", "False"};
  for (std::string_view t : kTrue) {
    if (text == t) return *out = true;
  }
  for (std::string_view f : kFalse) {
    if (text == f) {
      *out = false;
      return true;
    }
  }
  return false;
}

// Returns an empty string on success, else the reason ("parse error" or
// "value out of range").
std::string parseInt(std::string_view text, int64_t* out) {
  std::string_view digits = text;
  bool negative = false;
  // The sign comes off before the base prefix, so "-0x10" is -16. A second sign, as in "+-5", is
  // then an ordinary bad digit.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  unsigned base = 10;
  // A lone "0" is too short for either prefix and stays decimal. "0x" loses both characters and
  // fails as empty below; "08" becomes octal and fails on the digit 8.
  if (digits.size() >= 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() >= 2 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  if (digits.empty()) return "parse error";
  // The magnitude may reach 2^63 for a negative number but only 2^63 - 1 for a positive one. It
  // stays unsigned until the end, so that negating 2^63 gives INT64_MIN without signed overflow.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t value = 0;
  bool overflow = false;
  for (char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return "parse error";
    }
    if (digit >= base) return "parse error";
    // Tests before multiplying, so that value never wraps. For "9223372036854775808" the last step
    // has value 922337203685477580 and digit 8; (limit - 8) / 10 is 922337203685477579, which is
    // smaller, so the number overflows.
    if (value > (limit - digit) / base) {
      // The walk goes on after an overflow, so that a bad character later in the text is still
      // reported as a parse error.
      overflow = true;
      value = limit;
    } else if (!overflow) {
      value = value * base + digit;
    }
  }
  if (overflow) return "value out of range";
  *out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
  return "";
}

// A double-quoted form of text with quotes, backslashes and control bytes
// escaped, for showing text defaults.
std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  // Unsigned, so that bytes from 0x80 up are not negative: they pass through unchanged, and c >> 4
  // stays a valid index into kHex.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

// A null output drops the text; Parse still returns its outcome.
void write(std::FILE* output, const std::string& text) {
  if (output != nullptr) std::fwrite(text.data(), 1, text.size(), output);
}

}  // namespace

FlagSet::FlagSet(std::string program) : program_(std::move(program)) {}
// Defined here because Flag is incomplete in the header, and destroying a unique_ptr needs the
// complete type.
FlagSet::~FlagSet() = default;

// Appends without looking for an earlier option of the same name. The returned pointer survives
// later definitions, since a growing flags_ moves the unique_ptrs and not the Flags.
FlagSet::Flag* FlagSet::define(std::string name, std::string help) {
  auto flag = std::make_unique<Flag>();
  flag->name = std::move(name);
  flag->help = std::move(help);
  flags_.push_back(std::move(flag));
  return flags_.back().get();
}

FlagSet::Flag* FlagSet::find(std::string_view name) const {
  // Searched from the back so that a redefinition wins.
  for (auto it = flags_.rbegin(); it != flags_.rend(); ++it) {
    if ((*it)->name == name) return it->get();
  }
  return nullptr;
}

std::string* FlagSet::String(std::string name, std::string default_value, std::string help) {
  Flag* flag = define(std::move(name), std::move(help));
  flag->kind = Kind::kString;
  // Copied first, because the next line moves default_value away.
  flag->text_value = default_value;
  flag->text_default = std::move(default_value);
  return &flag->text_value;
}

std::string* FlagSet::Secret(std::string name, std::string default_value, std::string help) {
  std::string* value = String(std::move(name), std::move(default_value), std::move(help));
  // String has just appended its option, so the last one is the one to mark.
  flags_.back()->show_default = false;
  return value;
}

int64_t* FlagSet::Int(std::string name, int64_t default_value, std::string help) {
  Flag* flag = define(std::move(name), std::move(help));
  flag->kind = Kind::kInt;
  flag->int_value = flag->int_default = default_value;
  return &flag->int_value;
}

std::vector<std::string>* FlagSet::Strings(std::string name, std::string help) {
  Flag* flag = define(std::move(name), std::move(help));
  flag->kind = Kind::kStrings;
  return &flag->text_values;
}

bool* FlagSet::Bool(std::string name, bool default_value, std::string help) {
  Flag* flag = define(std::move(name), std::move(help));
  flag->kind = Kind::kBool;
  flag->bool_value = flag->bool_default = default_value;
  return &flag->bool_value;
}

// False for a name that was never defined; for a redefined one the latest definition answers.
bool FlagSet::WasSet(std::string_view name) const {
  const Flag* flag = find(name);
  return flag != nullptr && flag->set;
}

std::string FlagSet::Usage() const {
  std::vector<const Flag*> sorted;
  for (const auto& flag : flags_) {
    // Skips a definition hidden by a later one of the same name, so each name is listed once.
    if (find(flag->name) == flag.get()) sorted.push_back(flag.get());
  }
  std::sort(sorted.begin(), sorted.end(),
            [](const Flag* a, const Flag* b) { return a->name < b->name; });
  std::string out = "Usage of " + program_ + ":\n";
  for (const Flag* flag : sorted) {
    out += "  -" + flag->name;
    std::string shown_default;
    switch (flag->kind) {
      case Kind::kString:
        out += " string";
        if (!flag->text_default.empty()) shown_default = quote(flag->text_default);
        break;
      case Kind::kInt:
        out += " int";
        if (flag->int_default != 0) shown_default = std::to_string(flag->int_default);
        break;
      case Kind::kBool:
        if (flag->bool_default) shown_default = "true";
        break;
      case Kind::kStrings:
        out += " value";
        break;
    }
    out += "\n    \t";
    // Continuation lines of a help text keep the indentation.
    for (char c : flag->help) {
      out += c;
      if (c == '\n') out += "    \t";
    }
    if (flag->show_default && !shown_default.empty()) out += " (default " + shown_default + ")";
    out += '\n';
  }
  return out;
}

ParseResult FlagSet::Parse(int argc, const char* const* argv, std::FILE* output) {
  std::vector<std::string> arguments;
  // Leaves out argv[0], so an index in secret_places is one less than the index in argv.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return Parse(arguments, output);
}

// Throughout the walk i is the next unread argument. Values stored before an error or a help
// request stay stored, while result.arguments is filled only on success.
ParseResult FlagSet::Parse(const std::vector<std::string>& arguments, std::FILE* output) {
  ParseResult result;
  auto fail = [&](const std::string& line) {
    write(output, line + "\n" + Usage());
    result.outcome = ParseOutcome::kError;
    return result;
  };
  size_t i = 0;
  while (i < arguments.size()) {
    const std::string& argument = arguments[i];
    // Stops before i advances, so "-", an empty text or a plain word stays among the arguments
    // returned, whereas "--" below is already counted as read.
    if (argument.size() < 2 || argument[0] != '-') break;
    ++i;
    std::string_view name(argument);
    name.remove_prefix(1);
    if (name[0] == '-') {
      name.remove_prefix(1);
      if (name.empty()) break;  // "--": end of options, consumed
    }
    if (name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + argument);
    bool has_value = false;
    std::string_view value;
    // Only the first "=" splits, so "--env=B=" gives the value "B=". Both name and value remain
    // views into argument.
    if (size_t eq = name.find('='); eq != std::string_view::npos) {
      has_value = true;
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
    }
    Flag* flag = find(name);
    if (flag == nullptr) {
      // Looked at only when find fails, so an option the program defines as "h" or "help" takes
      // precedence.
      if (name == "h" || name == "help") {
        write(output, Usage());
        result.outcome = ParseOutcome::kHelp;
        return result;
      }
      return fail("flag provided but not defined: -" + std::string(name));
    }
    if (flag->kind == Kind::kBool) {
      bool on = true;
      if (has_value && !parseBool(value, &on)) {
        return fail("invalid boolean value " + quote(value) + " for flag -" + flag->name +
                    ": parse error");
      }
      flag->bool_value = on;
      flag->set = true;
      // Skips the code below that would take the next argument as a value.
      continue;
    }
    size_t place = i - 1;
    // value is a view into argument, so the pointer difference is its offset: 10 for
    // "-password=three".
    size_t offset = has_value ? static_cast<size_t>(value.data() - argument.data()) : 0;
    if (!has_value) {
      if (i == arguments.size()) return fail("flag needs an argument: -" + flag->name);
      place = i;
      offset = 0;
      value = arguments[i++];
    }
    // Recorded before the value is stored. An empty value has no bytes to point at and is left
    // out.
    if (!flag->show_default && !value.empty()) {
      result.secret_places.push_back({place, offset, value.size()});
    }
    if (flag->kind == Kind::kInt) {
      // Converted into a local, so that a bad value leaves the caller's previous number in place.
      int64_t number = 0;
      std::string reason = parseInt(value, &number);
      if (!reason.empty()) {
        return fail("invalid value " + quote(value) + " for flag -" + flag->name + ": " + reason);
      }
      flag->int_value = number;
    } else if (flag->kind == Kind::kStrings) {
      flag->text_values.emplace_back(value);
    } else {
      flag->text_value = std::string(value);
    }
    // Reached only once the value has been converted and stored.
    flag->set = true;
  }
  result.arguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i), arguments.end());
  return result;
}

}  // namespace platform::flags
