#include "platform/unicode/unicode.h"

#include <gtest/gtest.h>

namespace platform::unicode {
namespace {

TEST(ToLower, MapsSimpleCaseAndReplacesBadBytes) {
  struct Case {
    const char* text;
    const char* lower;
  } cases[] = {
      {"ABC xyz 019_-", "abc xyz 019_-"},
      {"\xc3\x89TAT", "\xc3\xa9tat"},                         // É
      {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},               // ΣΑ -> σα, no final-sigma rule
      {"\xc4\xb0", "i"},                                      // İ -> i (simple form)
      {"\xe1\xba\x9e", "\xc3\x9f"},                           // ẞ -> ß
      {"\xe2\x84\xaa", "k"},                                  // Kelvin sign
      {"\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},               // Deseret capital long I
      {"\xc3\x9f\xe2\x82\xac", "\xc3\x9f\xe2\x82\xac"},       // no mapping: kept
      {"A\xffZ", "a\xef\xbf\xbdz"},
      {"\xc3", "\xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToLower(c.text), c.lower) << c.text;
}

TEST(ToUpper, MapsSimpleCaseAndReplacesBadBytes) {
  struct Case {
    const char* text;
    const char* upper;
  } cases[] = {
      {"abc XYZ 019_-", "ABC XYZ 019_-"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"},             // été
      {"\xc3\xbf", "\xc5\xb8"},                               // ÿ -> Ÿ
      {"\xcf\x82\xcf\x83", "\xce\xa3\xce\xa3"},               // ςσ -> ΣΣ
      {"\xd0\xb6\xd1\x91", "\xd0\x96\xd0\x81"},               // жё -> ЖЁ
      {"\xc4\x81", "\xc4\x80"},                               // ā -> Ā
      {"\xc4\xb1", "I"},                                      // dotless ı -> I
      {"\xe1\xbe\x80", "\xe1\xbe\x88"},                       // ᾀ -> ᾈ (simple form)
      {"\xc3\x9f\xef\xac\x80\xc3\xb7", "\xc3\x9f\xef\xac\x80\xc3\xb7"},  // ß, ﬀ, ÷: kept
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80"},               // Deseret small long I
      {"a\xffz", "A\xef\xbf\xbdZ"},
  };
  for (const auto& c : cases) EXPECT_EQ(ToUpper(c.text), c.upper) << c.text;
}

TEST(WhiteSpace, KnowsTheMultiByteSpacesByTheirBytes) {
  struct Case {
    std::string_view text;
    size_t at;      // SpaceAt(text, 0)
    size_t before;  // SpaceBefore(text, text.size())
  } cases[] = {
      {" ", 1, 1},           {"\t", 1, 1},          {"\r", 1, 1},
      {"x", 0, 0},           {"\xc2\x85", 2, 2},    {"\xc2\xa0", 2, 2},
      {"\xe1\x9a\x80", 3, 3}, {"\xe2\x80\x8a", 3, 3}, {"\xe2\x80\x8b", 0, 0},  // zero width
      {"\xe2\x80\xaf", 3, 3}, {"\xe2\x81\x9f", 3, 3}, {"\xe3\x80\x80", 3, 3},
      {"\x85", 0, 0},        {"\xc2", 0, 0},        {"\xe2\x80", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpaceAt(c.text, 0), c.at) << c.text;
    EXPECT_EQ(SpaceBefore(c.text, c.text.size()), c.before) << c.text;
  }
}

}  // namespace
}  // namespace platform::unicode
