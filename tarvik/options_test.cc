#include "tarvik/options.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace tarvik {
namespace {

// Parses with the parser's complaints captured.
struct Parse {
  explicit Parse(const std::vector<std::string>& arguments, std::string username = "",
                 std::string password = "") {
    char* buffer = nullptr;
    size_t size = 0;
    // The stream allocates buffer itself and makes buffer and size final at fclose, so they are
    // read only after that, and the caller frees the memory.
    std::FILE* errors = open_memstream(&buffer, &size);
    parsed = ParseOptions("tarvik", arguments, std::move(username), std::move(password), errors);
    std::fclose(errors);
    complaint.assign(buffer, size);
    std::free(buffer);
  }
  ParsedOptions parsed;
  std::string complaint;
};

using platform::flags::ParseOutcome;

TEST(ParseOptionsTest, Defaults) {
  Parse p({"dir"}, "fallback-user", "fallback-password");
  ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk);
  const Options& o = p.parsed.options;
  EXPECT_EQ(o.hostname, "localhost");
  EXPECT_EQ(o.username, "fallback-user");
  EXPECT_EQ(o.password, "fallback-password");
  EXPECT_EQ(o.port, 5985);
  EXPECT_EQ(o.timeout, "0s");
  EXPECT_EQ(o.cacert, "");
  EXPECT_EQ(o.certsize, "");
  EXPECT_FALSE(o.ntlm || o.encoded || o.https || o.insecure || o.gencert || o.version);
  EXPECT_EQ(o.arguments, std::vector<std::string>{"dir"});
  EXPECT_EQ(p.complaint, "");
}

// An empty value given explicitly is not the same as an absent option: both spellings,
// "-username=" and a separate empty argument, must beat the default.
TEST(ParseOptionsTest, CommandLineReplacesCredentialDefaultsEvenWhenEmpty) {
  Parse p({"-username=", "--password", "", "dir"}, "env-user", "env-password");
  ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk);
  EXPECT_EQ(p.parsed.options.username, "");
  EXPECT_EQ(p.parsed.options.password, "");
}

TEST(ParseOptionsTest, PortBases) {
  struct Case {
    const char* value;
    int64_t port;
  };
  // The prefix selects the base. Hex 0x1762 is 4096 + 1792 + 96 + 2 = 5986, and octal 013542 is
  // 4096 + 1536 + 320 + 32 + 2 = 5986. No port range is applied, so -1 and 70000 parse as well.
  const Case cases[] = {
      {"5986", 5986}, {"0x1762", 5986}, {"0X1762", 5986}, {"013542", 5986},
      {"0", 0},       {"-1", -1},       {"+80", 80},      {"70000", 70000},
  };
  for (const Case& c : cases) {
    Parse p({"-port", c.value, "dir"});
    ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk) << c.value << ": " << p.complaint;
    EXPECT_EQ(p.parsed.options.port, c.port) << c.value;
  }
}

TEST(ParseOptionsTest, BadPortIsAnOptionError) {
  // "09" fails because the leading 0 means octal and 9 is no octal digit, "0x" has no digits, and
  // the last value exceeds int64_t.
  const char* values[] = {"x", "5986s", "09", "0x", "", "99999999999999999999"};
  for (const char* value : values) {
    Parse p({std::string("-port=") + value, "dir"});
    EXPECT_EQ(p.parsed.outcome, ParseOutcome::kError) << value;
    // rfind with position 0 matches only at the start, so the reason after the colon is left open.
    EXPECT_EQ(p.complaint.rfind("invalid value \"" + std::string(value) + "\" for flag -port: ", 0),
              0u)
        << p.complaint;
  }
}

// Parsing stops at "dir", so the later -port is an argument and the port keeps its default.
TEST(ParseOptionsTest, ArgumentsAfterTheCommandAreLeftAlone) {
  Parse p({"-hostname", "h", "dir", "-port", "5986"});
  ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk);
  EXPECT_EQ(p.parsed.options.hostname, "h");
  EXPECT_EQ(p.parsed.options.port, 5985);
  EXPECT_EQ(p.parsed.options.arguments, (std::vector<std::string>{"dir", "-port", "5986"}));
}

TEST(ParseOptionsTest, SwitchTakesNoSeparateValue) {
  Parse p({"-https", "false", "x"});
  ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk);
  EXPECT_TRUE(p.parsed.options.https);
  EXPECT_EQ(p.parsed.options.port, 5986);
  EXPECT_EQ(p.parsed.options.arguments, (std::vector<std::string>{"false", "x"}));

  Parse off({"-https=false", "--insecure=T", "dir"});
  ASSERT_EQ(off.parsed.outcome, ParseOutcome::kOk);
  EXPECT_FALSE(off.parsed.options.https);
  EXPECT_TRUE(off.parsed.options.insecure);
}

// -https changes the port only when none is given; -port always wins.
TEST(ParseOptionsTest, HttpsPortUnlessAPortIsGiven) {
  struct Case {
    std::vector<std::string> arguments;
    int64_t port;
  };
  const Case cases[] = {
      {{"-https", "dir"}, 5986},
      {{"-https=true", "dir"}, 5986},
      {{"-https=false", "dir"}, 5985},
      {{"-https", "-port", "5985", "dir"}, 5985},
      {{"-port=8080", "-https", "dir"}, 8080},
      {{"-https", "dir", "-port", "1"}, 5986},
      {{"dir"}, 5985},
  };
  for (const Case& c : cases) {
    Parse p(c.arguments);
    ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk) << p.complaint;
    EXPECT_EQ(p.parsed.options.port, c.port) << c.arguments[0] << " " << c.arguments[1];
  }
}

TEST(ParseOptionsTest, ShellOptions) {
  Parse defaults({"dir"});
  EXPECT_EQ(defaults.parsed.options.codepage, 65001);
  EXPECT_TRUE(defaults.parsed.options.env.empty());
  EXPECT_EQ(defaults.parsed.options.workdir, "");

  Parse p({"-codepage", "932", "-env", "A=1", "--env=B=2", "-workdir", "D:\\x", "dir"});
  ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk) << p.complaint;
  EXPECT_EQ(p.parsed.options.codepage, 932);
  EXPECT_EQ(p.parsed.options.env, (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(p.parsed.options.workdir, "D:\\x");
}

// One and two dashes are equivalent, and "--" ends the options and is itself dropped, which lets a
// command begin with a dash.
TEST(ParseOptionsTest, LastOfARepeatedOptionWins) {
  Parse p({"-port", "1", "--port=2", "-timeout", "5s", "-timeout=7s", "--", "-dir"});
  ASSERT_EQ(p.parsed.outcome, ParseOutcome::kOk);
  EXPECT_EQ(p.parsed.options.port, 2);
  EXPECT_EQ(p.parsed.options.timeout, "7s");
  EXPECT_EQ(p.parsed.options.arguments, std::vector<std::string>{"-dir"});
}

}  // namespace
}  // namespace tarvik
