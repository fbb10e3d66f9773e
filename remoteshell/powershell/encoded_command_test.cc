#include "remoteshell/powershell/encoded_command.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/base64/base64.h"
#include "platform/utf8/utf8.h"

namespace remoteshell::powershell {
namespace {

constexpr std::string_view kLead = "powershell.exe -NoLogo -NoProfile -NonInteractive -EncodedCommand ";

// The script a command line carries, back in UTF-8.
std::string scriptOf(const std::string& line) {
  EXPECT_EQ(line.substr(0, kLead.size()), kLead);
  auto utf16le = platform::base64::Decode(line.substr(kLead.size()));
  EXPECT_TRUE(utf16le.ok()) << utf16le.message();
  if (!utf16le.ok()) return "";
  EXPECT_EQ(utf16le->size() % 2, 0u);
  std::string text;
  for (size_t i = 0; i + 1 < utf16le->size(); i += 2) {
    char32_t unit = static_cast<unsigned char>((*utf16le)[i]) |
                    static_cast<unsigned char>((*utf16le)[i + 1]) << 8;
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < utf16le->size()) {
      const char32_t low = static_cast<unsigned char>((*utf16le)[i + 2]) |
                           static_cast<unsigned char>((*utf16le)[i + 3]) << 8;
      unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    platform::utf8::AppendRune(&text, unit);
  }
  return text;
}

TEST(EncodedCommandLine, CarriesTheScriptByteForByte) {
  const std::string script =
      "Get-Service | Where-Object { $_.Status -eq \"Running\" } & echo '100%' ; "
      "Write-Output 'caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80'";
  auto line = EncodedCommandLine(script);
  ASSERT_TRUE(line.ok()) << line.message();
  EXPECT_EQ(scriptOf(*line), std::string(kScriptPrefix) + script);
  // The emoji is a surrogate pair, low byte first.
  auto utf16le = platform::base64::Decode(line->substr(kLead.size()));
  EXPECT_NE(utf16le->find(std::string("\x3D\xD8\x00\xDE", 4)), std::string::npos);
  EXPECT_EQ(scriptOf(*EncodedCommandLine("")), kScriptPrefix);
}

TEST(EncodedCommandLine, RefusesInvalidUtf8NamingTheOffset) {
  struct Case {
    std::string script;
    size_t offset;
  } cases[] = {
      {"ab\xFF", 2},                   // not a lead byte
      {"x\xC3", 1},                    // cut short
      {"\xC3\xA9\xC0\xAF", 2},         // overlong
      {"ok\xED\xA0\x80", 2},           // a surrogate
      {"\xF4\x90\x80\x80", 0},         // above U+10FFFF
  };
  for (const Case& c : cases) {
    auto line = EncodedCommandLine(c.script);
    ASSERT_FALSE(line.ok()) << c.offset;
    EXPECT_EQ(line.kind(), platform::ErrorKind::kOther);
    EXPECT_EQ(line.message(),
              "script is not valid UTF-8: bad byte at offset " + std::to_string(c.offset));
  }
}

// The line is 66 characters and base64 in groups of 4, so its lengths near
// the host's 8191 are 8190 (3005 code units of script) and 8194.
TEST(EncodedCommandLine, RefusesALineLongerThanTheHostTakes) {
  auto longest = EncodedCommandLine(std::string(3005, 'a'));
  ASSERT_TRUE(longest.ok()) << longest.message();
  EXPECT_EQ(longest->size(), 8190u);
  EXPECT_EQ(scriptOf(*longest), std::string(kScriptPrefix) + std::string(3005, 'a'));

  auto too_long = EncodedCommandLine(std::string(3006, 'a'));
  ASSERT_FALSE(too_long.ok());
  EXPECT_EQ(too_long.kind(), platform::ErrorKind::kOther);
  EXPECT_EQ(too_long.message(),
            "script too long: its command line would be 8194 characters, the host takes at most "
            "8191");

  // Characters count in UTF-16 code units, not in bytes.
  const std::string e_acute = "\xC3\xA9", emoji = "\xF0\x9F\x98\x80";
  std::string accents;
  for (int i = 0; i < 3005; ++i) accents += e_acute;
  EXPECT_TRUE(EncodedCommandLine(accents).ok());
  EXPECT_TRUE(EncodedCommandLine(std::string(3003, 'a') + emoji).ok());
  EXPECT_FALSE(EncodedCommandLine(std::string(3004, 'a') + emoji).ok());
}

}  // namespace
}  // namespace remoteshell::powershell
