/*
 * Checks the exact JSON that WriteRecordsJson makes, first from a store filled by hand and then
 * from stores that the TextFSM engine filled. jsonOf joins the flushed pieces with the rest left
 * in the buffer, so the comparisons do not depend on where the text was cut. The last test looks
 * at the cutting itself: piece sizes, and a flush that fails.
 */
#include "quadrel/records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

namespace quadrel {
namespace {

using textfsm::RecordStore;
using textfsm::ValueKind;

// The whole text WriteRecordsJson writes for view, and the pieces it hands
// to flush.
std::string jsonOf(const RecordsView& view, std::vector<size_t>* piece_sizes = nullptr) {
  std::string joined, piece;
  EXPECT_TRUE(WriteRecordsJson(view, &piece, [&](std::string* out) {
    if (piece_sizes != nullptr) piece_sizes->push_back(out->size());
    joined += *out;
    out->clear();
    return true;
  }));
  // piece now holds the tail that was not flushed; for small views that is the whole text.
  return joined + piece;
}

TEST(WriteRecordsJson, EveryKindEscapedWithNulls) {
  RecordStore store;
  // Columns are set in ascending byte order because WholeStore keeps the store's order.
  store.SetColumns({{"INTERFACE", ValueKind::kText, {}},
                    {"LIST", ValueKind::kTextList, {}},
                    {"MAP", ValueKind::kMap, {"ip", "len"}},
                    {"MAPS", ValueKind::kMapList, {"x"}},
                    {"STATUS", ValueKind::kText, {}}});
  store.AddRecord();
  store.SetText(0, 0, "Gi0/1");
  store.SetTextList(0, 1, 1, {"b", std::string(textfsm::kNullEntry), "a"});
  // The keys are given as len, ip but come out as ip, len: the order is that of the column's keys,
  // not of the entries.
  store.SetMap(0, 2, {{"len", "24"}, {"ip", "10.0.0.1"}});
  // An empty text and a null entry stay distinct, written as "" and null.
  store.SetMapList(0, 3, 2, {{{"x", ""}}, {{"x", std::string(textfsm::kNullEntry)}}});
  store.SetText(0, 4, "up \"<1>\"\t\xff");
  store.AddRecord();  // every kind empty
  EXPECT_EQ(jsonOf(WholeStore(store)),
            R"([{"INTERFACE":"Gi0/1","LIST":["b",null,"a"],"MAP":{"ip":"10.0.0.1","len":"24"},)"
            R"("MAPS":[{"x":""},{"x":null}],"STATUS":"up \"\u003c1\u003e\"\t\ufffd"},)"
            R"({"INTERFACE":"","LIST":[],"MAP":{},"MAPS":[],"STATUS":""}])");
  RecordStore none;
  EXPECT_EQ(jsonOf(WholeStore(none)), "[]");
  // A record of a template without Values is an empty object.
  none.AddRecord();
  RecordsView view = WholeStore(none);
  // Raising size past the store's single record works here because a view without columns reads no
  // cell.
  view.size = 2;
  EXPECT_EQ(jsonOf(view), "[{},{}]");
}

TEST(WriteRecordsJson, WritesWhatAParseMade) {
  // A shared Filldown List, a Fillup value, map Values, escaping.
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
  // Columns come out by name, ADDR first, though the template declares SEEN first.
  EXPECT_EQ(jsonOf(WholeStore(parser.records())),
            R"([{"ADDR":{"ip":"10.0.0.1","len":"24"},"ADDRS":[{"a":"x","b":"y"},{"a":"z","b":"w"}],)"
            R"("LAST":"z\ufffd","NAME":"\u003ca\"\u003e","SEEN":["1"]},)"
            R"({"ADDR":{},"ADDRS":[],"LAST":"z\ufffd","NAME":"","SEEN":["1","2"]},)"
            R"({"ADDR":{"ip":"1.2.3.4","len":"8"},"ADDRS":[],"LAST":"z\ufffd","NAME":"b",)"
            R"("SEEN":["1","2","3"]},)"
            R"({"ADDR":{},"ADDRS":[],"LAST":"z\ufffd","NAME":"","SEEN":["1","2","3"]}])");
}

TEST(WriteRecordsJson, InPiecesOfAtLeastThePieceSize) {
  textfsm::TextFSM fsm;
  ASSERT_TRUE(
      fsm.ParseString("Value Filldown,List SEEN (\\d+)\nValue NAME (\\S+)\n\nStart\n"
                      "  ^${SEEN} -> Record\n")
          .ok());
  std::string many_lines, want = "[";
  std::string seen;
  // The entry for i lists the numbers 0 to i, so 1000 lines make about half a million list items
  // and over 2 MB of text, far more than ten pieces.
  for (int i = 0; i < 1000; ++i) {
    many_lines += std::to_string(i) + "\n";
    seen += (i > 0 ? ",\"" : "\"") + std::to_string(i) + "\"";
    want += (i > 0 ? ",{" : "{") + std::string(R"("NAME":"","SEEN":[)") + seen + "]}";
  }
  want += "]";
  textfsm::ParserOutput large;
  ASSERT_TRUE(large.ParseTextString(many_lines, fsm, true).ok());
  std::vector<size_t> pieces;
  // Compared inside EXPECT_TRUE, so a mismatch does not print both texts of several megabytes.
  EXPECT_TRUE(jsonOf(WholeStore(large.records()), &pieces) == want);
  EXPECT_GT(pieces.size(), 10u);
  // Just the flushed pieces are recorded; the tail may be shorter and is not in this list.
  for (size_t size : pieces) EXPECT_GE(size, kRecordsPiece);
  // A failed piece stops the writing.
  int calls = 0;
  std::string piece;
  // This flush leaves the buffer full, so writing on after the false would call it again at the
  // next check; one call shows that the writer returned at once.
  EXPECT_FALSE(WriteRecordsJson(WholeStore(large.records()), &piece, [&](std::string*) {
    ++calls;
    return false;
  }));
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace quadrel
