/*
 * Runs the decoder over a table of streams paired with the exact bytes they must produce, first
 * whole and then cut at many places, since the output must not depend on the cutting. Separate
 * tests pin down when a record is written, the limits on nesting and held bytes, and how the
 * writer reports counts, failures and the end of its inner writer. The stream builders and the
 * table are shared, and the writer test takes its expected text from the table. Where a stream
 * breaks, the expected output is the decoded text of the finished records followed by raw input.
 */
#include "remoteshell/powershell/clixml_decoder.h"

#include <gtest/gtest.h>

#include <new>
#include <random>
#include <string>
#include <vector>

namespace remoteshell::powershell {
namespace {

// The header line and the start tag of a document. The CR LF between them is white space outside a
// document, which the decoder skips, so a stream built on this holds the header, CR LF and tag as
// raw bytes until its first record ends.
const std::string kHead =
    "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" "
    "xmlns=\"http://schemas.microsoft.com/powershell/2004/04\">";
const std::string kTail = "</Objs>";

// Wraps records into one complete document. In a stream that breaks, the closing tag added here
// comes out raw as well, which is why many expected outputs below end in "</Objs>".
std::string doc(const std::string& records) { return kHead + records + kTail; }

// The whole example a host writes: progress, error lines, warning, verbose,
// an information record with nested objects.
const std::string kExample =
    "#< CLIXML\r\n<Objs Version=\"1.1.0.1\" "
    "xmlns=\"http://schemas.microsoft.com/powershell/2004/04\"><Obj S=\"progress\" "
    "RefId=\"0\"><TN RefId=\"0\"><T>System.Management.Automation.PSCustomObject</T><T>System."
    "Object</T></TN><MS><I64 N=\"SourceId\">1</I64><PR N=\"Record\"><AV>Preparing modules for "
    "first use.</AV><AI>0</AI><Nil /><PI>-1</PI><PC>-1</PC><T>Completed</T><SR>-1</SR><SD> "
    "</SD></PR></MS></Obj><S S=\"Error\">Get-Item : Cannot find path 'C:\\nope' because it "
    "does not exist._x000D__x000A_</S><S S=\"Error\">At line:1 char:1_x000D__x000A_</S><S "
    "S=\"warning\">disk &lt;10% free</S><S S=\"verbose\">checked 3 disks</S><Obj "
    "S=\"information\" RefId=\"1\"><TN "
    "RefId=\"1\"><T>System.Management.Automation.InformationRecord</T><T>System.Object</T></"
    "TN><ToString>all done</ToString><Props><Obj N=\"MessageData\" RefId=\"2\"><TN "
    "RefId=\"2\"><T>System.String</T></TN><ToString>all done</ToString></Obj><S "
    "N=\"Source\">Write-Information</S></Props></Obj></Objs>";

struct Case {
  const char* name;
  std::string input;
  std::string output;
};

// A record fed after the stream broke, to show it is passed through.
const std::string kLate = "<S S=\"Error\">late</S>";

// Built once, on the first call, and shared by the tests. The example must stay the first entry,
// because the ClixmlWriter test compares its output with cases()[0].
const std::vector<Case>& cases() {
  // In the broken cases the raw part begins right after the last finished record, not at the
  // faulty byte. For "two" followed by a record closed with </Y>, the output has the decoded
  // "WARNING: two" and then that whole last record from its "<S". A trailing kLate shows the mode:
  // it comes out with its tags when passed through, and would be just "late" if decoding had gone
  // on.
  static const std::vector<Case> all = {
      {"example", kExample,
       "Get-Item : Cannot find path 'C:\\nope' because it does not exist.\r\nAt line:1 "
       "char:1\r\nWARNING: disk <10% free\r\nVERBOSE: checked 3 disks\r\nINFORMATION: all "
       "done\r\n"},
      {"kinds",
       doc("<S S=\"Error\">e</S><S S=\"warning\">w</S><S S=\"verbose\">v</S><S "
           "S=\"debug\">d</S><S S=\"information\">i</S><S S=\"Output\">o</S><S>n</S>"),
       "eWARNING: w\r\nVERBOSE: v\r\nDEBUG: d\r\nINFORMATION: i\r\non"},
      {"kinds without regard to case",
       doc("<S S=\"ERROR\">e</S><S S=\"Warning\">w</S><S S='VERBOSE'>v</S><S "
           "S=\"dEbUg\">d</S><Obj S=\"PROGRESS\" RefId=\"0\"><ToString>p</ToString></Obj>"),
       "eWARNING: w\r\nVERBOSE: v\r\nDEBUG: d\r\n"},
      {"a prefixed text that ends a line gets no second line end",
       doc("<S S=\"warning\">a_x000A_</S><S S=\"verbose\">b_x000D__x000A_</S><S "
           "S=\"debug\"></S><S S=\"warning\"/>"),
       "WARNING: a\nVERBOSE: b\r\nDEBUG: \r\nWARNING: \r\n"},
      {"information is the direct ToString only",
       doc("<Obj S=\"information\" RefId=\"1\"><MS><ToString>in MS</ToString></MS><Props><Obj "
           "N=\"MessageData\"><ToString>nested</ToString></Obj></Props><ToString>direct</"
           "ToString><ToString>second</ToString></Obj><Obj S=\"information\"><T>x</T></Obj><Obj "
           "S=\"information\"><ToString/></Obj><Obj S=\"Other\"><ToString>plain</ToString></"
           "Obj>"),
       "INFORMATION: direct\r\nINFORMATION: \r\nplain"},
      {"progress records are dropped",
       doc("<Obj S=\"progress\" RefId=\"0\"><TN RefId=\"0\"><T>x</T></TN><MS><PR "
           "N=\"Record\"><AV>busy</AV></PR></MS></Obj><S S=\"progress\">p</S><S "
           "S=\"Error\">after</S>"),
       "after"},
      {"escapes",
       doc("<S S=\"Error\">a_x000D__x000A_b_x0009_c_x005F_x000D_d_xD83D__xDE00_e_xd83d__xde00_"
           "f</S>"),
       "a\r\nb\tc_x000D_d\xF0\x9F\x98\x80" "e\xF0\x9F\x98\x80" "f"},
      {"what is not an escape stays",
       doc("<S S=\"Error\">_x12_ _x00G0_ _X000D_ _x000D _x_ __x0041_ _x0041__</S>"),
       "_x12_ _x00G0_ _X000D_ _x000D _x_ _A A_"},
      {"lone surrogates",
       doc("<S S=\"Error\">_xD83D_x|_xDE00_|_xD83D__x0041_</S>"),
       "\xEF\xBF\xBDx|\xEF\xBF\xBD|\xEF\xBF\xBD" "A"},
      {"entities",
       doc("<S S=\"Error\">&lt;&gt;&amp;&quot;&apos;&#65;&#x42;&#x1f600;&#233;&amp;lt;</S>"),
       "<>&\"'AB\xF0\x9F\x98\x80\xC3\xA9&lt;"},
      {"an escape made of entities", doc("<S S=\"Error\">&#95;x0041&#95;</S>"), "A"},
      {"raw UTF-8 and other bytes are copied",
       doc("<S S=\"Error\">\xE6\x97\xA5\xE6\x9C\xAC \xFF\x80</S>"),
       "\xE6\x97\xA5\xE6\x9C\xAC \xFF\x80"},
      {"attribute values with entities and spaces",
       doc("<S  N = \"a&gt;b\"\tS=\"&#119;arning\" >w</S ><Obj S=\"information\" "
           "RefId=\"1\" ><ToString >t</ToString ></Obj>"),
       "WARNING: w\r\nINFORMATION: t\r\n"},
      {"several documents and headers",
       kHead + "<S S=\"Error\">one</S>" + kTail + "\r\n" + kHead + "<S S=\"Error\">two</S>" +
           kTail + "\r\n\r\n" + "<Objs><S S=\"Error\">three</S></Objs><Objs/>" + kHead + kTail +
           "\r\n",
       "onetwothree"},
      {"white space inside documents", kHead + "\r\n  <S S=\"Error\">a</S>\r\n\t" + kTail, "a"},
      {"an empty stream", "", ""},
      {"not CLIXML", "hello\r\n<S S=\"Error\">x</S>", "hello\r\n<S S=\"Error\">x</S>"},
      {"not CLIXML on the last byte of the header", "#< CLIXMl\r\n" + kLate,
       "#< CLIXMl\r\n" + kLate},
      {"a header cut short", "#< CLI", "#< CLI"},
      {"a header alone", "#< CLIXML\r\n", "#< CLIXML\r\n"},
      {"broken at once: the header is passed on", kHead + "<S S=\"Error\">a</X>" + kLate,
       kHead + "<S S=\"Error\">a</X>" + kLate},
      {"broken after records: from the first record not written",
       doc("<S S=\"Error\">one_x000D__x000A_</S><S S=\"warning\">two</S><S S=\"Error\">x</Y>") +
           kLate,
       "one\r\nWARNING: two\r\n<S S=\"Error\">x</Y></Objs>" + kLate},
      {"after a progress record",
       doc("<Obj S=\"progress\"><T>x</T></Obj><S S=\"Error\" S>") + kLate,
       "<S S=\"Error\" S></Objs>" + kLate},
      {"an unexpected element at the top",
       doc("<S S=\"Error\">a</S><I32>5</I32>") + kLate, "a<I32>5</I32></Objs>" + kLate},
      {"text at the top", doc("<S S=\"Error\">a</S>text") + kLate, "atext</Objs>" + kLate},
      {"an entity at the top", doc("<S S=\"Error\">a</S>&amp;"), "a&amp;</Objs>"},
      {"a document that is not Objs", "#< CLIXML\r\n<Obj>" + kLate,
       "#< CLIXML\r\n<Obj>" + kLate},
      {"text after the last document", doc("<S S=\"Error\">a</S>") + "\r\ntrailing",
       "a</Objs>\r\ntrailing"},
      {"a broken header between documents", doc("<S S=\"Error\">a</S>") + "#< CLIXMX" + kLate,
       "a</Objs>#< CLIXMX" + kLate},
      {"a bad element after a second header", doc("<S S=\"Error\">a</S>") + "#< CLIXML<Foo>",
       "a</Objs>#< CLIXML<Foo>"},
      {"a stream that ends inside a record",
       kHead + "<S S=\"Error\">a</S><S S=\"warning\">unfinished _x000",
       "a<S S=\"warning\">unfinished _x000"},
      {"a stream that ends inside a tag", kHead + "<S S=\"Error\">a</S><S S=\"war",
       "a<S S=\"war"},
      {"a stream that ends after a record", kHead + "<S S=\"Error\">a</S>\r\n", "a\r\n"},
      {"a stream that ends after a second header", doc("<S S=\"Error\">a</S>") + "#< CLIXML\r\n",
       "a</Objs>#< CLIXML\r\n"},
      {"a stream that ends in a header", doc("<S S=\"Error\">a</S>") + "\r\n#< CL",
       "a</Objs>\r\n#< CL"},
      {"an unknown entity", doc("<S S=\"Error\">a</S><S S=\"Error\">&nbsp;</S>"),
       "a<S S=\"Error\">&nbsp;</S></Objs>"},
      {"references XML does not allow",
       doc("<S S=\"Error\">a</S><S S=\"Error\">&#0;&#xD800;&#x110000;</S>"),
       "a<S S=\"Error\">&#0;&#xD800;&#x110000;</S></Objs>"},
      {"an ampersand alone", doc("<S S=\"Error\">a &amp b</S>"), doc("<S S=\"Error\">a &amp b</S>")},
      {"an unknown entity in an attribute", doc("<S S=\"&bad;\">a</S>"),
       doc("<S S=\"&bad;\">a</S>")},
      {"a comment", doc("<S S=\"Error\">a</S><!-- c --><S S=\"Error\">b</S>"),
       "a<!-- c --><S S=\"Error\">b</S></Objs>"},
      {"a doctype", "#< CLIXML\r\n<!DOCTYPE Objs [<!ENTITY x \"y\">]><Objs/>",
       "#< CLIXML\r\n<!DOCTYPE Objs [<!ENTITY x \"y\">]><Objs/>"},
      {"a processing instruction", "#< CLIXML\r\n<?xml version=\"1.0\"?>" + doc(""),
       "#< CLIXML\r\n<?xml version=\"1.0\"?>" + doc("")},
      {"nested end tags that do not match",
       doc("<Obj S=\"information\"><A><B></A></B></Obj>"),
       doc("<Obj S=\"information\"><A><B></A></B></Obj>")},
      {"a less-than sign in an attribute", doc("<S S=\"a<b\">x</S>"), doc("<S S=\"a<b\">x</S>")},
      {"malformed tags", doc("<S S=\"Error\">a</S><S S=Error>b</S>"),
       "a<S S=Error>b</S></Objs>"},
      {"attributes without space between", doc("<S S=\"Error\"N=\"x\">b</S>"),
       doc("<S S=\"Error\"N=\"x\">b</S>")},
  };
  return all;
}

// Decodes input with a fresh decoder, fed in pieces that end at the given offsets. The offsets
// must not decrease or exceed input.size(), as cut - at is unsigned and substr throws when it
// starts past the end. For "abcdef" and cuts 2 and 5 the pieces are "ab", "cde" and "f"; equal
// offsets give an empty piece.
std::string decodeInPieces(const std::string& input, const std::vector<size_t>& cuts) {
  ClixmlDecoder decoder;
  std::string out;
  size_t at = 0;
  for (size_t cut : cuts) {
    decoder.Feed(std::string_view(input).substr(at, cut - at), &out);
    at = cut;
  }
  // What follows the last cut: the whole input when there are no cuts, and an empty piece when the
  // last cut is at the end.
  decoder.Feed(std::string_view(input).substr(at), &out);
  decoder.Finish(&out);
  return out;
}

TEST(ClixmlDecoder, WritesEachStreamAsTheConsoleHostWould) {
  for (const Case& c : cases()) {
    EXPECT_EQ(decodeInPieces(c.input, {}), c.output) << c.name;
  }
}

TEST(ClixmlDecoder, WritesTheSameHoweverTheInputIsCut) {
  // The fixed seed makes the random cuts the same on each run, so a failing round can be repeated.
  std::mt19937 random(26);
  for (const Case& c : cases()) {
    // Both ends are included: a cut at 0 or at the full size adds an empty piece, which must
    // change nothing.
    for (size_t cut = 0; cut <= c.input.size(); ++cut) {
      ASSERT_EQ(decodeInPieces(c.input, {cut}), c.output) << c.name << ", cut at " << cut;
    }
    // Offsets 1 to size - 1 make each piece one byte long, so every tag, entity and header has to
    // be resumed after each of its bytes. An empty input gets no cuts.
    std::vector<size_t> every_byte;
    for (size_t i = 1; i < c.input.size(); ++i) every_byte.push_back(i);
    ASSERT_EQ(decodeInPieces(c.input, every_byte), c.output) << c.name << ", byte by byte";
    for (int round = 0; round < 20; ++round) {
      std::vector<size_t> cuts;
      for (size_t at = 0;;) {
        // Steps of 0 to 12 bytes: 5, 0 and 12 give cuts at 5, 5 and 17, the repeated one being an
        // empty piece. Leaving the loop before an offset reaches the end keeps the cuts inside the
        // input.
        at += std::uniform_int_distribution<size_t>(0, 12)(random);
        if (at >= c.input.size()) break;
        cuts.push_back(at);
      }
      ASSERT_EQ(decodeInPieces(c.input, cuts), c.output) << c.name << ", round " << round;
    }
  }
}

// Writes a record as soon as its closing tag is in, before the next arrives.
TEST(ClixmlDecoder, WritesEachRecordWhenItsEndArrives) {
  ClixmlDecoder decoder;
  std::string out;
  // The piece ends inside a quoted attribute value, so the decoder must remember the open quote as
  // well as how far it has looked. The first record is complete and comes out without waiting for
  // the second.
  decoder.Feed(kHead + "<S S=\"Error\">one</S><S S=\"warn", &out);
  EXPECT_EQ(out, "one");
  // The text "two" has been read by now, but the end tag still lacks its ">", so nothing more may
  // be written.
  decoder.Feed("ing\">two</S", &out);
  EXPECT_EQ(out, "one");
  decoder.Feed(">", &out);
  EXPECT_EQ(out, "oneWARNING: two\r\n");
  // The end of the document writes nothing itself, but without it Finish would take the stream as
  // cut short and append what is still held.
  decoder.Feed(kTail, &out);
  decoder.Finish(&out);
  EXPECT_EQ(out, "oneWARNING: two\r\n");
  // And then takes a new stream.
  out.clear();
  // Finish has reset the decoder to look for a header again. These bytes differ from it at the
  // first one and are passed on at once.
  decoder.Feed("plain", &out);
  decoder.Finish(&out);
  EXPECT_EQ(out, "plain");
}

// An information record with depth elements <A> inside one another, then its text. Within a
// document, depth + 2 elements are open at the innermost point. The <ToString> comes after they
// have closed, so it is a direct child of <Obj> and shows that the decoder found its way back up.
std::string nested(size_t depth) {
  std::string open, close;
  for (size_t i = 0; i < depth; ++i) {
    open += "<A>";
    close = "</A>" + close;
  }
  return "<Obj S=\"information\">" + open + close + "<ToString>deep</ToString></Obj>";
}

TEST(ClixmlDecoder, BoundsNestingAndHeldBytes) {
  struct Bound {
    const char* name;
    std::string record;
    bool decoded;
    std::string text;  // the record's, when decoded
  } bounds[] = {
      // <Objs> and <Obj> are two of the open elements.
      {"deepest nesting", nested(kMaxDepth - 2), true, "INFORMATION: deep\r\n"},
      {"too deep", nested(kMaxDepth - 1), false, ""},
      // The record is all that is held: 17 bytes of tags and its text.
      {"largest record", "<S S=\"Error\">" + std::string(kMaxHeldBytes - 17, 'x') + "</S>", true,
       std::string(kMaxHeldBytes - 17, 'x')},
      {"too large", "<S S=\"Error\">" + std::string(kMaxHeldBytes - 16, 'x') + "</S>", false,
       ""},
      {"too large a tag",
       "<S S=\"Error\" N=\"" + std::string(kMaxHeldBytes, 'x') + "\">x</S>", false, ""},
  };
  // A small record on each side of the one under test. The one before it moves the start of the
  // held bytes past the header, so that only the tested record counts towards the limit. The one
  // after it shows whether decoding went on ("a") or stopped (the raw tags).
  const std::string first = "<S S=\"Error\">a</S>";
  for (const Bound& b : bounds) {
    const std::string input = doc(first + b.record + first);
    // One decoder serves both runs, so the second also checks that Finish restores it, even after
    // a broken stream.
    ClixmlDecoder decoder;
    std::string whole, pieces;
    decoder.Feed(input, &whole);
    decoder.Finish(&whole);
    // The decoder splits a large Feed into 64 KiB pieces itself. Steps of 4093 bytes put the cuts
    // at other places, so the limits are reached with different amounts waiting. The last substr
    // is cut to what is left.
    for (size_t at = 0; at < input.size(); at += 4093) {
      decoder.Feed(std::string_view(input).substr(at, 4093), &pieces);
    }
    decoder.Finish(&pieces);
    if (b.decoded) {
      EXPECT_EQ(whole, "a" + b.text + "a") << b.name;
    } else {
      EXPECT_EQ(whole, "a" + b.record + first + kTail) << b.name;
    }
    EXPECT_EQ(pieces, whole) << b.name;
  }
}

// Records that come as white space or headers without end are broken too,
// and the bytes held for them stay bounded.
TEST(ClixmlDecoder, BoundsWhatIsHeldBetweenRecords) {
  // The finished record empties the buffer, so the spaces alone are counted, and they are one byte
  // over the limit. They come out without a call to Finish because the stream is already broken.
  const std::string input = kHead + "<S S=\"Error\">a</S>" + std::string(kMaxHeldBytes + 1, ' ');
  std::string out;
  ClixmlDecoder decoder;
  decoder.Feed(input, &out);
  EXPECT_EQ(out, "a" + std::string(kMaxHeldBytes + 1, ' '));
  decoder.Feed("<S S=\"Error\">b</S>", &out);
  EXPECT_EQ(out, "a" + std::string(kMaxHeldBytes + 1, ' ') + "<S S=\"Error\">b</S>");
}

// An inner writer that collects what it is given and can be set to throw, fail or report its end.
// The three are tested in that order and store nothing, so written holds only what was accepted.
class StringWriter : public platform::Writer {
 public:
  platform::IoResult Write(std::string_view bytes) override {
    if (throws) throw std::bad_alloc();
    if (!fail.ok()) return {0, false, fail};
    if (closed) return {0, true, {}};
    written.append(bytes);
    return {bytes.size(), false, {}};
  }
  std::string written;
  platform::Status fail;
  bool closed = false;
  bool throws = false;
};

TEST(ClixmlWriter, WritesTheDecodedStream) {
  StringWriter inner;
  ClixmlWriter writer(inner);
  for (size_t at = 0; at < kExample.size(); at += 7) {
    const std::string_view piece = std::string_view(kExample).substr(at, 7);
    platform::IoResult written = writer.Write(piece);
    ASSERT_TRUE(written.status.ok());
    // The count is of input bytes taken, not of decoded bytes written. It must be the full piece
    // even when the decoder only holds it and the inner writer gets nothing.
    ASSERT_EQ(written.count, piece.size());
    ASSERT_FALSE(written.eof);
  }
  EXPECT_TRUE(writer.Finish().ok());
  EXPECT_EQ(inner.written, cases()[0].output);

  StringWriter broken_inner;
  ClixmlWriter broken(broken_inner);
  // The 31 bytes are 18 of the finished record and 13 of "<S>unfinished", which are held but count
  // as taken. Finish then writes those 13 raw and still returns success, since a stream cut short
  // is not an error.
  ASSERT_EQ(broken.Write(kHead + "<S S=\"Error\">a</S><S>unfinished").count,
            kHead.size() + 31);
  EXPECT_TRUE(broken.Finish().ok());
  EXPECT_EQ(broken_inner.written, "a<S>unfinished");
}

TEST(ClixmlWriter, PassesOnTheInnerWritersFailureAndEnd) {
  StringWriter inner;
  ClixmlWriter writer(inner);
  // Nothing to write yet: nothing fails.
  inner.fail = platform::Status::Error(platform::ErrorKind::kOther, "disk full");
  // The start tag is 13 bytes and the text one. With no decoded output the inner writer is not
  // called, so its failure cannot show yet.
  EXPECT_EQ(writer.Write(kHead + "<S S=\"Error\">a").count, kHead.size() + 14);
  platform::IoResult failed = writer.Write("</S>");
  EXPECT_EQ(failed.count, 0u);
  EXPECT_EQ(failed.status.message(), "disk full");
  // An inner failure is not kept, unlike running out of memory: this call succeeds because the
  // unfinished record gives no output. Finish then has "<S>b" to write and meets the failure
  // again.
  EXPECT_EQ(writer.Write("<S>b").count, 4u);
  EXPECT_EQ(writer.Finish().message(), "disk full");

  StringWriter closed_inner;
  ClixmlWriter closing(closed_inner);
  closed_inner.closed = true;
  platform::IoResult ended = closing.Write("plain");
  EXPECT_EQ(ended.count, 0u);
  EXPECT_TRUE(ended.eof);
  EXPECT_TRUE(ended.status.ok());
  // The passed-through bytes are not held by the decoder, so Finish has nothing to write.
  EXPECT_TRUE(closing.Finish().ok());

  StringWriter throwing_inner;
  ClixmlWriter out_of_memory(throwing_inner);
  // The exception leaves the inner writer while the decoded bytes are being written, and Write
  // turns it into a status.
  throwing_inner.throws = true;
  EXPECT_EQ(out_of_memory.Write("plain").status.kind(), platform::ErrorKind::kOutOfMemory);
  // The inner writer works again, yet the later calls must still fail, because the decoder's state
  // can no longer be relied on. They return before reaching the inner writer, so written stays
  // empty.
  throwing_inner.throws = false;
  EXPECT_EQ(out_of_memory.Write("more").status.kind(), platform::ErrorKind::kOutOfMemory);
  EXPECT_EQ(out_of_memory.Finish().kind(), platform::ErrorKind::kOutOfMemory);
  EXPECT_EQ(throwing_inner.written, "");
}

}  // namespace
}  // namespace remoteshell::powershell
