#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/utf8/utf8.h"

namespace platform::json {
namespace {

TEST(Json, EscapesStrings) {
  struct Case {
    std::string text;
    const char* json;
  } cases[] = {
      {"", R"("")"},
      {"plain / text", R"("plain / text")"},
      {"q\"b\\", R"("q\"b\\")"},
      {"\n\r\t", R"("\n\r\t")"},
      {std::string("\0\x01\x0c\x1f", 4), R"("\u0000\u0001\u000c\u001f")"},
      {"<a href>&amp;", R"("\u003ca href\u003e\u0026amp;")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD is copied
      {"a\xe2\x80\xa8" "b\xe2\x80\xa9", R"("a\u2028b\u2029")"},
      {"\xff", R"("\ufffd")"},
      {"\xe2\x82", R"("\ufffd\ufffd")"},                  // truncated
      {"\xe2\x82x", R"("\ufffd\ufffdx")"},
      {"\xc0\xaf", R"("\ufffd\ufffd")"},                  // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},        // surrogate
      {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
      {"\x80x\xc3\xa9", "\"\\ufffdx\xc3\xa9\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.text), c.json) << c.json;
}

TEST(Json, ObjectsSortKeysByByteOrder) {
  std::vector<std::pair<std::string, std::string>> members = {
      {"STATUS", "up"}, {"INTERFACE", "Gi0/1"}, {"_x", "1"}, {"a", "2"}, {"\xc3\xa9", "3"}};
  std::string out;
  AppendObject(&out, members, AppendString);
  EXPECT_EQ(out, R"({"INTERFACE":"Gi0/1","STATUS":"up","_x":"1","a":"2",")"
                 "\xc3\xa9"
                 R"(":"3"})");
}

TEST(Json, NestedArraysAndEmptyContainers) {
  std::vector<std::map<std::string, std::vector<std::string>>> records = {
      {{"B", {"x", "y"}}, {"A", {}}}, {}};
  std::string out;
  AppendArray(&out, records, [](std::string* o, const auto& record) {
    AppendObject(o, record, [](std::string* o2, const auto& list) {
      AppendArray(o2, list, AppendString);
    });
  });
  EXPECT_EQ(out, R"([{"A":[],"B":["x","y"]},{}])");
}

TEST(Utf8, DecodesAndEncodesEveryLength) {
  // The values sit at or near the edges of the encoded lengths: 1, 1, 2, 3, 3, 4 and 4 bytes.
  for (char32_t c : {U'\0', U'a', U'\u00e9', U'\u0800', U'\uffff', U'\U00010000', U'\U0010ffff'}) {
    std::string encoded;
    utf8::AppendRune(&encoded, c);
    utf8::Rune rune = utf8::DecodeRune(encoded, 0);
    EXPECT_EQ(rune.code_point, c);
    EXPECT_EQ(rune.length, encoded.size());
  }
}

}  // namespace
}  // namespace platform::json
