/*
 * Tests both ways of reading XML: a document tree queried with compiled XPath expressions, and a
 * parse that hands events to a handler. Event tests run text through handlers that write what they
 * receive into one string, so a single comparison covers order, nesting and content. ParseEvents
 * may also offer raw bytes to the handler through TakeRawText. The later tests therefore feed the
 * same text to PullParseEvents, whose handler takes none, and require the same verdict and, on
 * success, the same events. Small builders supply long base64 runs and envelopes around them.
 */
#include "platform/xml/xml.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <thread>
#include <vector>

namespace platform::xml {
namespace {

// The prefix belongs to the expressions, not to the documents: t:v finds q:v or an unprefixed v,
// provided the element's namespace is urn:test.
const Bindings kBindings{{"t", "urn:test"}};

// A text that does not parse is recorded as a failure and gives an empty list, so a test that
// expects no matches cannot pass merely because the parse went wrong.
std::vector<std::string> selectAll(std::string_view text, std::string_view expression) {
  auto doc = Document::Parse(text);
  EXPECT_TRUE(doc.ok()) << doc.message();
  if (!doc.ok()) return {};
  auto xpath = XPath::Compile(expression);
  EXPECT_TRUE(xpath.ok()) << xpath.message();
  auto values = (*doc)->Select(*xpath, kBindings);
  EXPECT_TRUE(values.ok()) << values.message();
  return values.ok() ? *values : std::vector<std::string>{};
}

TEST(XmlTest, SelectsByNamespaceUriWhateverThePrefix) {
  const char* text =
      "<?xml version=\"1.0\"?><q:r xmlns:q=\"urn:test\"><q:v a=\"1\"> x <b>y</b></q:v>"
      "<q:v a=\"2\"><![CDATA[<c>]]></q:v><v a=\"3\">no namespace</v></q:r>";
  // An element's value is the text of its whole subtree with white space kept, hence " x " and "y"
  // joined as " x y". The CDATA section gives its characters literally, and the v without a
  // namespace is not selected.
  EXPECT_EQ(selectAll(text, "//t:v"), (std::vector<std::string>{" x y", "<c>"}));
  EXPECT_EQ(selectAll(text, "//t:v[@a='2']"), (std::vector<std::string>{"<c>"}));
  EXPECT_EQ(selectAll(text, "//t:v/@a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(selectAll(text, "//t:missing").empty());
}

TEST(XmlTest, ConvertsDeclaredEncodings) {
  // Byte E9 is é in ISO-8859-1 and comes back as the two UTF-8 bytes C3 A9. The hex escape ends at
  // "<", which is not a hex digit.
  const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>";
  EXPECT_EQ(selectAll(text, "/r"), (std::vector<std::string>{"caf\xc3\xa9"}));
}

TEST(XmlTest, ParseErrorsNameTheLineAndCause) {
  struct Case {
    // A std::string, because the last case holds NUL bytes: its length of 7 is four for the
    // element, one for the line end and two NULs. A C string would stop at the first NUL and leave
    // a valid document.
    std::string text;
    const char* error;
  } cases[] = {
      {"<r>\n<a></b>\n</r>", "XML syntax error on line 2: Opening and ending tag mismatch: a line 2 and b"},
      {"<r><a>", "XML syntax error on line 1: Premature end of data in tag a line 1"},
      {"", "XML syntax error on line 1: Document is empty"},
      {"<r>&lol;</r>", "XML syntax error on line 1: Entity 'lol' not defined"},
      // The library splits this message over two lines; it is reported on one.
      {"<r>caf\xe9</r>",
       "XML syntax error on line 1: Input is not proper UTF-8, indicate encoding ! "
       "Bytes: 0xE9 0x3C 0x2F 0x72"},
      {"<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
       "<r>&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;</r>",
       "XML document type declarations are not allowed"},
      {"<!DOCTYPE r SYSTEM \"http://127.0.0.1:1/x.dtd\"><r/>",
       "XML document type declarations are not allowed"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE r><r/>", "XML document type declarations are not allowed"},
      {std::string("<r/>\n\0\0", 7),
       "XML syntax error on line 2: Extra content at the end of the document"},
  };
  for (const Case& c : cases) {
    auto doc = Document::Parse(c.text);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.message(), c.error) << c.text;
  }
}

// Errors surface at three points: bad syntax when compiling, a result that is a number rather than
// nodes when selecting, and an unbound prefix also when selecting, since the bindings are only
// given then.
TEST(XmlTest, ExpressionErrors) {
  auto bad = XPath::Compile("//t:v[");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "invalid XPath expression: //t:v[");

  auto doc = Document::Parse("<r/>");
  ASSERT_TRUE(doc.ok());
  auto count = XPath::Compile("count(//r)");
  ASSERT_TRUE(count.ok());
  auto values = (*doc)->Select(*count, kBindings);
  ASSERT_FALSE(values.ok());
  EXPECT_EQ(values.message(), "XPath expression does not select nodes");

  auto unbound = XPath::Compile("//zz:r");
  ASSERT_TRUE(unbound.ok());
  EXPECT_FALSE((*doc)->Select(*unbound, kBindings).ok());
}

TEST(XmlTest, PrintsNothing) {
  // Both streams are captured because libxml2 by default writes its errors to stderr. The inputs
  // below fail for different reasons: unknown encoding, bad bytes, mismatched tags, a document
  // type, bad syntax and an unbound prefix.
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Document::Parse("<?xml version=\"1.0\" encoding=\"no-such-code\"?><r/>").ok());
  EXPECT_FALSE(Document::Parse("<r>\xff\xfe</r>").ok());
  EXPECT_FALSE(Document::Parse("<r><a></r>").ok());
  EXPECT_FALSE(Document::Parse("<!DOCTYPE r><r/>").ok());
  EXPECT_FALSE(XPath::Compile("//[").ok());
  auto doc = Document::Parse("<r/>");
  auto unbound = XPath::Compile("//zz:r");
  ASSERT_TRUE(doc.ok() && unbound.ok());
  EXPECT_FALSE((*doc)->Select(*unbound, kBindings).ok());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(XmlTest, ParsesOnSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can increment its own element
  // without a lock. It is read only after the joins.
  std::vector<int> matches(4, 0);
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while earlier threads are still running.
    threads.emplace_back([t, &matches] {
      auto xpath = XPath::Compile("//t:v");
      for (int i = 0; i < 200; ++i) {
        auto doc = Document::Parse("<r xmlns=\"urn:test\"><v>1</v><v>2</v></r>");
        // A failing parse is mixed into each round, so that error state leaking between threads
        // would spoil a good parse and leave a count below 200.
        auto bad = Document::Parse("<r><v></r>");
        if (doc.ok() && !bad.ok() && xpath.ok()) {
          auto values = (*doc)->Select(*xpath, kBindings);
          if (values.ok() && values->size() == 2) ++matches[t];
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(matches, std::vector<int>(4, 200));
}

// Records the events as text: <uri|name a=value> for a start, </> for an
// end, the text as it is.
class EventLog : public EventHandler {
 public:
  void StartElement(std::string_view uri, std::string_view local_name,
                    const Attributes& attributes) override {
    log += "<" + std::string(uri) + "|" + std::string(local_name);
    std::string_view value;
    // Finds the attribute without a namespace: in the test below, p:a="no" is not reported, even
    // on the element that has no plain a.
    if (attributes.Find("a", &value)) log += " a=" + std::string(value);
    log += ">";
  }
  void EndElement() override { log += "</>"; }
  void Text(std::string_view text) override {
    // The count only advances when throw_at is set, and the throw comes before the append, so the
    // refused text never reaches the log.
    if (throw_at != 0 && ++texts == throw_at) throw std::bad_alloc();
    log += text;
  }
  // Successive texts are joined without a mark, so two parsers that cut the same text into
  // different pieces still give equal logs.
  std::string log;
  // Which Text call throws, counted from 1; zero means none does.
  int throw_at = 0;
  int texts = 0;
};

TEST(XmlEventsTest, DeliversElementsAttributesAndText) {
  EventLog events;
  ASSERT_TRUE(ParseEvents("<?xml version=\"1.0\"?><r xmlns=\"urn:r\" xmlns:p=\"urn:p\">"
                          "<p:e a=\"x&amp;&#x79;\" p:a=\"no\">t&lt;<![CDATA[<c>]]></p:e>"
                          "<e p:a=\"no\"/></r>",
                          events)
                  .ok());
  // The references arrive resolved (&#x79; is "y"), and "t<" and the CDATA text "<c>" run together
  // as "t<<c>". The empty element still gives a start and an end.
  EXPECT_EQ(events.log, "<urn:r|r><urn:p|e a=x&y>t<<c></><urn:r|e></></>");
}

TEST(XmlEventsTest, ErrorsAreTheTreeParsersErrors) {
  for (std::string text : {std::string("<a><b></a>"), std::string("not xml"),
                           std::string("<a>&undefined;</a>"), std::string("<p:a/>"),
                           std::string("<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"),
                           std::string(), std::string("<a/>\0", 5)}) {
    EventLog events;
    Status parsed = ParseEvents(text, events);
    auto tree = Document::Parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    ASSERT_FALSE(tree.ok()) << text;
    EXPECT_EQ(parsed.message(), tree.message()) << text;
  }
}

TEST(XmlEventsTest, MalformedDocumentTypesLeaveNothingBehind) {
  // The leak checker fails the test if the parse keeps what it declared.
  for (const std::string& text : {std::string("<!DOCTYPE[<!ENTITYl"),
                                  "<!DOCTYPE[<!ENTITY x 'y'>]><r>" + std::string(70, 'A')}) {
    EventLog pushed, pulled;
    EXPECT_FALSE(ParseEvents(text, pushed).ok()) << text;
    EXPECT_FALSE(internal::PullParseEvents(text, pulled).ok()) << text;
  }
}

TEST(XmlEventsTest, AllocationFailureInTheHandlerIsOutOfMemory) {
  EventLog events;
  // The texts arrive as "one", "two", "three", so the second call throws after the first b has
  // ended. The expected log stops there: nothing more is delivered after the exception, not even
  // the end of a.
  events.throw_at = 2;
  Status parsed = ParseEvents("<a>one<b/>two<b/>three</a>", events);
  EXPECT_EQ(parsed.message(), "out of memory");
  EXPECT_EQ(parsed.kind(), ErrorKind::kOutOfMemory);
  EXPECT_EQ(events.log, "<|a>one<|b></>");
}

// An EventLog that takes every base64 character it is offered, as text.
class GreedyLog : public EventLog {
 public:
  size_t TakeRawText(std::string_view ahead) override {
    if (throw_on_take) throw std::bad_alloc();
    // "=" is not in the set, so padding, like line ends and "&", stops the run and is left to the
    // parser. The return value tells the caller how many leading bytes were consumed; those bytes
    // are logged here, as Text will not deliver them again.
    size_t n = ahead.find_first_not_of(
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    if (n == std::string_view::npos) n = ahead.size();
    log += ahead.substr(0, n);
    taken += n;
    return n;
  }
  size_t taken = 0;
  bool throw_on_take = false;
};

// Whether ParseEvents, with a handler that takes all the raw text it can,
// gives the events and verdict of the pull parse with one that takes none.
// Events before an error may differ; the verdict may not. Returns how many
// bytes were taken.
size_t expectSameAsPullParse(const std::string& text, const std::string& name) {
  GreedyLog pushed;
  EventLog pulled;
  Status pushed_status = ParseEvents(text, pushed);
  Status pulled_status = internal::PullParseEvents(text, pulled);
  EXPECT_EQ(pushed_status.ok(), pulled_status.ok()) << name;
  EXPECT_EQ(pushed_status.message(), pulled_status.message()) << name;
  if (pushed_status.ok()) {
    EXPECT_EQ(pushed.log, pulled.log) << name;
  }
  return pushed.taken;
}

std::string base64Run(size_t length) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string run;
  // Since 7 and 64 have no common factor, the steps visit all 64 characters before repeating:
  // indexes 0, 7, 14 give A, H, O. Neighbours differ, so a lost, doubled or misplaced piece shows
  // up in the log.
  for (size_t i = 0; i < length; ++i) run += alphabet[(i * 7) % 64];
  return run;
}

const std::string kRun = base64Run(200);

// Name and text are inserted unescaped, which lets a case put references and line ends into the
// stream's text.
std::string streamElement(const std::string& name, const std::string& text) {
  return "<rsp:Stream Name=\"" + name + "\" CommandId=\"C\">" + text + "</rsp:Stream>";
}

std::string receiveAnswer(const std::string& streams) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:rsp=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\">"
         "<s:Body><rsp:ReceiveResponse>" + streams +
         "<rsp:CommandState CommandId=\"C\" State=\"Running\"/></rsp:ReceiveResponse>"
         "</s:Body></s:Envelope>";
}

// UTF-16 big-endian with its byte order mark. Each character U+4141 is the
// two bytes "AA".
std::string utf16BigEndian(const std::string& ascii, int wide_characters) {
  // "#" in the input stands for the wide characters. With 64 of them the raw bytes hold 128
  // letters "A" in a row, which look like base64 but are not the document's text, so they must not
  // be taken.
  std::string text = "\xfe\xff";
  for (char c : ascii) {
    if (c == '#') {
      for (int i = 0; i < wide_characters; ++i) text += "AA";
      continue;
    }
    // Appended as a char: the literal "\0" would be read as an empty C string and add nothing.
    text += '\0';
    text += c;
  }
  return text;
}

TEST(XmlEventsTest, RawTextTakenOrNotGivesThePullParsersEventsAndVerdict) {
  std::string many;
  // Odd streams carry the long run and even ones the short "YQ==", so taking has to stop and start
  // again many times within one document.
  for (int i = 0; i < 40; ++i) many += streamElement(i % 3 ? "stdout" : "stderr", i % 2 ? kRun : "YQ==");
  struct Case {
    const char* name;
    std::string text;
    // The 63 and 64 character cases fix the shortest run that is taken. Several false cases put
    // ">" right before the run, inside a comment, CDATA section, instruction, attribute value or
    // plain text, because ">" alone does not prove that a tag has just ended. Cases that end in an
    // error may still be true, as the bytes are taken before the error is reached.
    bool takes;  // whether some raw text is taken
  } cases[] = {
      {"one stream", receiveAnswer(streamElement("stdout", kRun + "YQ==")), true},
      {"two streams", receiveAnswer(streamElement("stdout", kRun) + streamElement("stderr", kRun + "==")), true},
      {"many streams", receiveAnswer(many), true},
      {"padding, line ends and references inside", receiveAnswer(streamElement("stdout", kRun + "=" + kRun +
           "\r\n" + kRun + "&#65;" + kRun + "&amp;" + kRun + "\r" + kRun + "\n" + kRun)), true},
      {"a short run", "<root>" + kRun.substr(0, 63) + "</root>", false},
      {"a run just long enough", "<root>" + kRun.substr(0, 64) + "</root>", true},
      {"a run after text and another tag", "<root>x=y<e>" + kRun + "</e></root>", true},
      {"at the end of an empty element", "<r><e/>" + kRun + "</r>", true},
      {"after an end tag", "<r><e></e>" + kRun + "</r>", true},
      {"after a comment", "<r><!-- c -->" + kRun + "</r>", true},
      {"in a comment", "<r><!-- c>" + kRun + " --></r>", false},
      {"in a CDATA section", "<r><![CDATA[c>" + kRun + "]]></r>", false},
      {"in a long CDATA section",
       "<r><![CDATA[" + kRun + kRun + ">" + kRun + kRun + "]]></r>", false},
      {"in a processing instruction", "<r><?p c>" + kRun + "?></r>", false},
      {"in an attribute value", "<r a=\"c>" + kRun + "\"/>", false},
      {"in an attribute value in single quotes", "<r><e a='c>" + kRun + "'/></r>", false},
      {"in the XML declaration's neighbourhood", "<?xml version=\"1.0\"?>" + kRun + "<r/>", false},
      {"after the root element", "<r></r>" + kRun, false},
      {"then NULs after the root element", "<root>" + kRun + "</root>\n" + std::string(2, '\0'),
       true},
      {"then a NUL and an element after the root element",
       "<root>" + kRun + "</root>" + std::string(1, '\0') + "<r/>", true},
      {"at the very end", "<root>" + kRun, true},
      {"text before the tag", "<r>x>" + kRun + "</r>", false},
      {"then a bad character", "<root>" + kRun + "\x01</root>", true},
      {"then a CDATA end", "<root>" + kRun + "]]></root>", true},
      {"then an undefined entity", "<root>" + kRun + "&e;</root>", true},
      {"then a mismatched end tag", "<r>\n<e>" + kRun + "\n</f></r>", true},
      {"a document type", "<!DOCTYPE r>\n<r>" + kRun + "</r>", false},
      {"UTF-16", utf16BigEndian("<?xml version=\"1.0\" encoding=\"UTF-16\"?><r>#</r>", 64), false},
      {"UTF-16 without a declaration", utf16BigEndian("<r>#</r>", 64), false},
      {"UTF-16 that does not convert", "\xff\xfe<\xd9>" + kRun, false},
      {"ISO-8859-1", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>" + kRun + "\xe9</r>",
       false},
      {"a byte order mark", "\xef\xbb\xbf<r>" + kRun + "</r>", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expectSameAsPullParse(c.text, c.name) > 0, c.takes) << c.name;
  }
}

TEST(XmlEventsTest, EveryTruncationGetsThePullParsersVerdict) {
  const std::string answer = receiveAnswer(streamElement("stdout", kRun + "YQ==") + streamElement("stderr", kRun));
  // Both ends are included: size 0 is the empty document and the last size is the whole answer,
  // the one that parses.
  for (size_t size = 0; size <= answer.size(); ++size) {
    expectSameAsPullParse(answer.substr(0, size), "cut at " + std::to_string(size));
  }
}

TEST(XmlEventsTest, DocumentsBeyondThePushParsersLookaheadAreRead) {
  // Longer than libxml2's push parser would hold unconsumed, in lines of
  // base64 as some services send them.
  std::string lines;
  while (lines.size() < 11000000) lines += kRun.substr(0, 76) + "\r\n";
  // Each line is 78 bytes, so the loop stops at 141026 lines, or 11000028 bytes. The handler stops
  // at each "\r", and the line end, which XML reads as a single "\n", comes through Text.
  const std::string text = receiveAnswer(streamElement("stdout", lines));
  GreedyLog pushed;
  EventLog pulled;
  ASSERT_TRUE(ParseEvents(text, pushed).ok());
  ASSERT_TRUE(internal::PullParseEvents(text, pulled).ok());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of about 11 million
  // bytes.
  EXPECT_TRUE(pushed.log == pulled.log);
}

TEST(XmlEventsTest, AllocationFailureWhileTakingRawTextIsOutOfMemory) {
  GreedyLog events;
  // throw_at stays zero, so the exception can only come from TakeRawText, which the 200 character
  // run is long enough to trigger.
  events.throw_on_take = true;
  Status parsed = ParseEvents("<root>" + kRun + "</root>", events);
  EXPECT_EQ(parsed.message(), "out of memory");
  EXPECT_EQ(parsed.kind(), ErrorKind::kOutOfMemory);
}

}  // namespace
}  // namespace platform::xml
