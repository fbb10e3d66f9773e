/*
 * Checks FlagSet through its public functions: what Parse stores behind the returned pointers,
 * which arguments it leaves, and the exact text it writes. Most tests build a fresh ClientFlags,
 * run it through parseCapturing, and compare the outcome and output, often with kClientUsage. A
 * new set is needed for each case because stored values and WasSet marks last as long as the set.
 * Changing an option in ClientFlags therefore means changing kClientUsage too.
 */
#include "platform/flags/flags.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace platform::flags {
namespace {

// Runs Parse and returns what it wrote.
struct Captured {
  ParseResult result;
  std::string output;
};

// Gives Parse a stream in memory. buffer and size are only dependable after a flush or close, so
// fclose comes before the copy; the buffer then belongs to the caller and is released with free.
Captured parseCapturing(FlagSet& flags, const std::vector<std::string>& arguments) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);
  Captured captured;
  captured.result = flags.Parse(arguments, stream);
  std::fclose(stream);
  captured.output.assign(buffer, size);
  std::free(buffer);
  return captured;
}

// The option table of the remote command client: every kind and the
// secret default.
struct ClientFlags {
  // Must stay the first member: members are initialised in the order declared, and every pointer
  // below comes from a call on set.
  FlagSet set{"prog"};
  std::string* hostname = set.String("hostname", "localhost", "winrm host");
  // The default is not empty, so its absence from kClientUsage shows that it is being withheld.
  std::string* password = set.Secret("password", "hunter2", "winrm admin password");
  bool* https = set.Bool("https", false, "use https");
  int64_t* port = set.Int("port", 5985, "winrm port");
  std::string* cacert = set.String("cacert", "", "CA certificate to use");
  // Starts true, so that "-on=false" has a visible effect and the listing has a switch with a
  // default to show.
  bool* on = set.Bool("on", true, "starts on");
  int64_t* zero = set.Int("zero", 0, "zero default");
};

// In order of name, not of definition. Only hostname, on and port show a default; the others are
// empty, off, zero or secret.
constexpr char kClientUsage[] =
    "Usage of prog:\n"
    "  -cacert string\n"
    "    \tCA certificate to use\n"
    "  -hostname string\n"
    "    \twinrm host (default \"localhost\")\n"
    "  -https\n"
    "    \tuse https\n"
    "  -on\n"
    "    \tstarts on (default true)\n"
    "  -password string\n"
    "    \twinrm admin password\n"
    "  -port int\n"
    "    \twinrm port (default 5985)\n"
    "  -zero int\n"
    "    \tzero default\n";

TEST(FlagSet, UsageListsOptionsSortedWithKindAndDefault) {
  ClientFlags flags;
  EXPECT_EQ(flags.set.Usage(), kClientUsage);
}

TEST(FlagSet, ParsesValuesInEveryForm) {
  ClientFlags flags;
  // Mixes one and two dashes with attached and separate values. The walk ends at "cmd", so the
  // later "-port 9" is returned unparsed and port keeps 0x1F, which is 31.
  auto captured = parseCapturing(flags.set, {"-hostname", "h1", "--port=0x1F", "-https", "--cacert",
                                             "-odd", "-on=false", "cmd", "-port", "9"});
  EXPECT_EQ(captured.result.outcome, ParseOutcome::kOk);
  EXPECT_EQ(captured.output, "");
  EXPECT_EQ(*flags.hostname, "h1");
  EXPECT_EQ(*flags.port, 31);
  EXPECT_TRUE(*flags.https);
  EXPECT_EQ(*flags.cacert, "-odd");  // a value is taken even when it starts with a dash
  EXPECT_FALSE(*flags.on);
  EXPECT_EQ(captured.result.arguments, (std::vector<std::string>{"cmd", "-port", "9"}));
  EXPECT_TRUE(flags.set.WasSet("port"));
  // Holding its default value does not count as being given.
  EXPECT_FALSE(flags.set.WasSet("zero"));
}

TEST(FlagSet, StopsAtNonOptionsAndDoubleDash) {
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> rest;
  } cases[] = {
      {{}, {}},
      {{"-https", "false"}, {"false"}},  // a switch takes no separate value
      {{"--", "-https"}, {"-https"}},
      {{"-", "x"}, {"-", "x"}},
      {{"-hostname", "--", "x"}, {"x"}},  // "--" as a value, not the end marker
      {{"-https=true", "a", "b"}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    // A new set for each case, so that no value carries over from the one before.
    ClientFlags flags;
    auto captured = parseCapturing(flags.set, c.arguments);
    EXPECT_EQ(captured.result.outcome, ParseOutcome::kOk);
    // The number of arguments is printed to help tell which case failed.
    EXPECT_EQ(captured.result.arguments, c.rest) << c.arguments.size();
  }
}

// Each spelling is tried on the switch that starts the other way, https off and on on, so a Parse
// that stored nothing would be noticed.
TEST(FlagSet, SwitchValues) {
  for (const char* text : {"1", "t", "T", "true", "TRUE", "True"}) {
    ClientFlags flags;
    EXPECT_EQ(parseCapturing(flags.set, {std::string("-https=") + text}).result.outcome,
              ParseOutcome::kOk);
    EXPECT_TRUE(*flags.https) << text;
  }
  for (const char* text : {"0", "f", "F", "false", "FALSE", "False"}) {
    ClientFlags flags;
    EXPECT_EQ(parseCapturing(flags.set, {std::string("-on=") + text}).result.outcome,
              ParseOutcome::kOk);
    EXPECT_FALSE(*flags.on) << text;
  }
}

// Covers both ends of the int64_t range and each base: "010" is octal 8 and "0X1f" is 31. The
// values are passed as separate arguments, so "-5" also shows that a leading dash does not make a
// value an option.
TEST(FlagSet, IntegerForms) {
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {
      {"5986", 5986}, {"-5", -5}, {"+7", 7}, {"0x10", 16}, {"0X1f", 31}, {"010", 8},
      {"0", 0}, {"-0x8000000000000000", INT64_MIN}, {"9223372036854775807", INT64_MAX},
  };
  for (const auto& c : cases) {
    ClientFlags flags;
    EXPECT_EQ(parseCapturing(flags.set, {"-port", c.text}).result.outcome, ParseOutcome::kOk)
        << c.text;
    EXPECT_EQ(*flags.port, c.value) << c.text;
  }
}

TEST(FlagSet, LastValueWins) {
  ClientFlags flags;
  // The empty "-hostname=" counts as a value: it replaces "a" and does not bring back "localhost".
  parseCapturing(flags.set, {"-hostname=a", "-hostname=", "-port=1", "-port", "2"});
  EXPECT_EQ(*flags.hostname, "");
  EXPECT_EQ(*flags.port, 2);
}

// Messages name the option with a single dash however it was typed, so "--nope=1" is reported as
// -nope. "-port=" has an attached but empty value, which is a parse error and not a missing
// argument.
TEST(FlagSet, ErrorsNameTheProblemThenList) {
  struct Case {
    std::vector<std::string> arguments;
    const char* line;
  } cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"-hostname", "h", "--cacert"}, "flag needs an argument: -cacert"},
      {{"-port", "12a"}, "invalid value \"12a\" for flag -port: parse error"},
      {{"-port=08"}, "invalid value \"08\" for flag -port: parse error"},
      {{"-port="}, "invalid value \"\" for flag -port: parse error"},
      {{"-port", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -port: value out of range"},
      {{"-https=yes"}, "invalid boolean value \"yes\" for flag -https: parse error"},
      {{"-https="}, "invalid boolean value \"\" for flag -https: parse error"},
      {{"---port"}, "bad flag syntax: ---port"},
      {{"-=1"}, "bad flag syntax: -=1"},
  };
  for (const auto& c : cases) {
    ClientFlags flags;
    auto captured = parseCapturing(flags.set, c.arguments);
    EXPECT_EQ(captured.result.outcome, ParseOutcome::kError) << c.line;
    // The listing is the same even after "-hostname h" was stored, because it prints defaults and
    // not current values.
    EXPECT_EQ(captured.output, std::string(c.line) + "\n" + kClientUsage);
  }
}

TEST(FlagSet, HelpWritesOnlyTheListing) {
  for (const char* help : {"-h", "-help", "--help", "--h"}) {
    ClientFlags flags;
    // The undefined "-x" after the help option would be an error if the walk went on. The port
    // given before it must not alter the default listed.
    auto captured = parseCapturing(flags.set, {"-port", "1", help, "-x"});
    EXPECT_EQ(captured.result.outcome, ParseOutcome::kHelp) << help;
    EXPECT_EQ(captured.output, kClientUsage);
  }
}

TEST(FlagSet, QuotesTextDefaultsAndIndentsHelpLines) {
  FlagSet flags("p");
  // The default holds a quote, a backslash and a tab, each of which must come out escaped, while
  // the line break in the help text must be kept and followed by the indentation.
  flags.String("dir", "a\"b\\c\td", "first\nsecond");
  EXPECT_EQ(flags.Usage(),
            "Usage of p:\n"
            "  -dir string\n"
            "    \tfirst\n"
            "    \tsecond (default \"a\\\"b\\\\c\\td\")\n");
}

TEST(FlagSet, RepeatedOptionCollectsEveryValueInOrder) {
  FlagSet flags("p");
  std::vector<std::string>* env = flags.Strings("env", "NAME=VALUE (may be repeated)");
  std::string* name = flags.String("name", "", "a name");
  EXPECT_EQ(flags.Usage(),
            "Usage of p:\n"
            "  -env value\n"
            "    \tNAME=VALUE (may be repeated)\n"
            "  -name string\n"
            "    \ta name\n");
  // The third env value is empty and must still be appended as an element of its own. "--env=B="
  // keeps its second "=" as part of the value.
  Captured c = parseCapturing(flags, {"-env", "A=1", "-name=x", "--env=B=", "-env", "", "cmd"});
  ASSERT_EQ(c.result.outcome, ParseOutcome::kOk) << c.output;
  EXPECT_EQ(*env, (std::vector<std::string>{"A=1", "B=", ""}));
  EXPECT_EQ(*name, "x");
  EXPECT_TRUE(flags.WasSet("env"));
}

// Each value a secret option took is found where it was given, whichever
// form gave it, and values of other options are not.
TEST(FlagSet, SecretValuePlaces) {
  ClientFlags flags;
  const std::vector<std::string> arguments = {"-password", "one", "-hostname=h",
                                              "--password=two", "-password=", "cmd"};
  Captured c = parseCapturing(flags.set, arguments);
  ASSERT_EQ(c.result.outcome, ParseOutcome::kOk) << c.output;
  // Three values were given, but the empty one from "-password=" has no place, so two remain.
  ASSERT_EQ(c.result.secret_places.size(), 2u);
  std::vector<std::string> found;
  for (const ValuePlace& place : c.result.secret_places) {
    // Cuts the value back out of the original arguments: "one" is all of argument 1, and "two"
    // starts at byte 11 of argument 3.
    found.push_back(arguments[place.argument].substr(place.offset, place.length));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"one", "two"}));

  ClientFlags failing;
  // The bad port ends the parse after the password was seen, and its place must still be returned.
  Captured bad = parseCapturing(failing.set, {"-password=three", "-port", "x"});
  EXPECT_EQ(bad.result.outcome, ParseOutcome::kError);
  ASSERT_EQ(bad.result.secret_places.size(), 1u);
  EXPECT_EQ(bad.result.secret_places[0].argument, 0u);
  // "-password=" is 10 bytes long, so the value starts at offset 10.
  EXPECT_EQ(bad.result.secret_places[0].offset, 10u);
}

}  // namespace
}  // namespace platform::flags
