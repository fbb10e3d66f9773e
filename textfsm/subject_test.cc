#include "textfsm/subject.h"

#include <gtest/gtest.h>

namespace textfsm {
namespace {

TEST(MatchSubjectTest, StrayBytesBecomeReplacementsAndMapBack) {
  struct Case {
    std::string line;
    std::string text;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9 ok", "caf\xc3\xa9 ok"},
      {"caf\xe9 x", "caf\xef\xbf\xbd x"},
      {"\xe2\x82 \xff", "\xef\xbf\xbd\xef\xbf\xbd \xef\xbf\xbd"},
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate is not valid
  };
  for (const Case& c : cases) {
    MatchSubject subject;
    subject.Reset(c.line);
    EXPECT_EQ(subject.text(), c.text);
    EXPECT_EQ(subject.Original(subject.text()), c.line);
  }
  MatchSubject subject;
  const std::string line = "a\xe9 b";
  subject.Reset(line);
  EXPECT_EQ(subject.Original(subject.text().substr(0, 4)), "a\xe9");
  EXPECT_EQ(subject.Original(subject.text().substr(5)), "b");
}

TEST(MatchSubjectTest, PartsOfKeptCharactersMapByteForByte) {
  // As a \C group sees them: single bytes of a valid character, with a
  // stray byte elsewhere in the line.
  MatchSubject subject;
  const std::string line = "\xc3\xa9\xff";
  subject.Reset(line);
  ASSERT_EQ(subject.text(), "\xc3\xa9\xef\xbf\xbd");
  EXPECT_EQ(subject.Original(subject.text().substr(0, 1)), "\xc3");
  EXPECT_EQ(subject.Original(subject.text().substr(1, 1)), "\xa9");
  EXPECT_EQ(subject.Original(subject.text().substr(1, 2)), "\xa9");
  EXPECT_EQ(subject.Original(subject.text().substr(2)), "\xff");
}

}  // namespace
}  // namespace textfsm
