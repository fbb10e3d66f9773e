/*
 * Tests both record encoders against each other and against literal JSON. The first test fixes the
 * format with hand-made records; the second runs a real template, compares the store's output with
 * that of the record maps, and then follows the piecewise writer through a large result and a
 * failing flush.
 */
#include "quadrel/records.h"

#include <gtest/gtest.h>

#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace quadrel {
namespace {

TEST(RecordsJson, EveryKindSortedAndEscaped) {
  std::vector<textfsm::Record> records(2);
  records[0]["STATUS"] = std::string("up \"<1>\"");
  records[0]["INTERFACE"] = std::string("Gi0/1");
  records[0]["LIST"] = std::vector<std::string>{"b", "a"};
  records[0]["MAP"] = textfsm::TextMap{{"len", "24"}, {"ip", "10.0.0.1"}};
  // A key with an empty text and a map with no keys must stay distinct: {"x":""} and {}.
  records[0]["MAPS"] = std::vector<textfsm::TextMap>{{{"x", ""}}, {}};
  records[1]["STATUS"] = std::string();
  records[1]["INTERFACE"] = std::string();
  records[1]["LIST"] = std::vector<std::string>{};
  records[1]["MAP"] = textfsm::TextMap{};
  records[1]["MAPS"] = std::vector<textfsm::TextMap>{};
  EXPECT_EQ(RecordsJson(records),
            R"([{"INTERFACE":"Gi0/1","LIST":["b","a"],"MAP":{"ip":"10.0.0.1","len":"24"},)"
            R"("MAPS":[{"x":""},{}],"STATUS":"up \"\u003c1\u003e\""},)"
            R"({"INTERFACE":"","LIST":[],"MAP":{},"MAPS":[],"STATUS":""}])");
  // The vector type is spelled out to choose between the two overloads.
  EXPECT_EQ(RecordsJson(std::vector<textfsm::Record>{}), "[]");
}

TEST(RecordsJson, TheStoreWritesWhatTheMapsWouldInPieces) {
  // Every kind of value, a shared Filldown List, a Fillup value, escaping.
  textfsm::TextFSM fsm;
  ASSERT_TRUE(fsm.ParseString("Value Filldown,List SEEN (\\d+)\n"
                              "Value NAME (\\S+)\n"
                              "Value Fillup LAST (z\\S*)\n"
                              "Value ADDR ((?P<ip>[\\d.]+)/(?P<len>\\d+))\n"
                              "Value List ADDRS ((?P<a>\\w)(?P<b>\\w))\n"
                              "\n"
                              "Start\n"
                              "  ^${SEEN} -> Record\n"
                              "  ^n ${NAME} ${ADDR}\n"
                              "  ^p ${ADDRS}\n"
                              "  ^${LAST}\n")
                  .ok());
  textfsm::ParserOutput parser;
  ASSERT_TRUE(parser.ParseTextString("n <a\"> 10.0.0.1/24\np xy\np zw\n1\n2\nn b 1.2.3.4/8\n"
                                     "3\nz\xff\n",
                                     fsm, true)
                  .ok());
  const std::string whole = RecordsJson(parser.Dict());
  EXPECT_EQ(RecordsJson(parser.records()), whole);
  EXPECT_NE(whole.find(R"("SEEN":["1","2","3"])"), std::string::npos) << whole;
  // The byte 0xff is not valid UTF-8 and is expected as the escaped replacement character.
  EXPECT_NE(whole.find(R"("LAST":"z\ufffd")"), std::string::npos) << whole;

  // Pieces of at least the piece size, together the same text.
  std::string many_lines;
  // Each line makes a record whose list repeats the earlier numbers, so there are at least 1 + 2 +
  // ... + 1000 = 500,500 items. At four bytes or more apiece that is about 2 MB, well beyond ten
  // pieces of 64 KiB.
  for (int i = 0; i < 1000; ++i) many_lines += std::to_string(i) + "\n";
  textfsm::ParserOutput large;
  ASSERT_TRUE(large.ParseTextString(many_lines, fsm, true).ok());
  std::string joined, piece;
  int pieces = 0;
  EXPECT_TRUE(WriteRecordsJson(large.records(), &piece, [&](std::string* out) {
    ++pieces;
    joined += *out;
    out->clear();
    return true;
  }));
  EXPECT_GT(pieces, 10);
  // The tail is still in piece and has to be added. EXPECT_TRUE keeps a mismatch from printing
  // megabytes of text.
  EXPECT_TRUE(joined + piece == RecordsJson(large.Dict()));
  // A failed piece stops the writing.
  pieces = 0;
  // piece still holds the earlier tail, which does not matter here: what counts is that flush is
  // not called again after returning false.
  EXPECT_FALSE(WriteRecordsJson(large.records(), &piece, [&](std::string*) {
    ++pieces;
    return false;
  }));
  EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace quadrel
