#include "platform/xml/xml.h"

#include <gtest/gtest.h>

#include <string>
#include <new>
#include <thread>
#include <vector>

namespace platform::xml {
namespace {

const Bindings kBindings{{"t", "urn:test"}};

std::vector<std::string> SelectAll(std::string_view text, std::string_view expression) {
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
  EXPECT_EQ(SelectAll(text, "//t:v"), (std::vector<std::string>{" x y", "<c>"}));
  EXPECT_EQ(SelectAll(text, "//t:v[@a='2']"), (std::vector<std::string>{"<c>"}));
  EXPECT_EQ(SelectAll(text, "//t:v/@a"), (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(SelectAll(text, "//t:missing").empty());
}

TEST(XmlTest, ConvertsDeclaredEncodings) {
  const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r>caf\xe9</r>";
  EXPECT_EQ(SelectAll(text, "/r"), (std::vector<std::string>{"caf\xc3\xa9"}));
}

TEST(XmlTest, ParseErrorsNameTheLineAndCause) {
  struct Case {
    const char* text;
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
  };
  for (const Case& c : cases) {
    auto doc = Document::Parse(c.text);
    ASSERT_FALSE(doc.ok()) << c.text;
    EXPECT_EQ(doc.message(), c.error) << c.text;
  }
}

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
  std::vector<int> matches(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &matches] {
      auto xpath = XPath::Compile("//t:v");
      for (int i = 0; i < 200; ++i) {
        auto doc = Document::Parse("<r xmlns=\"urn:test\"><v>1</v><v>2</v></r>");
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
  void StartElement(std::string_view uri, std::string_view localName,
                    const Attributes& attributes) override {
    log += "<" + std::string(uri) + "|" + std::string(localName);
    std::string_view value;
    if (attributes.Find("a", &value)) log += " a=" + std::string(value);
    log += ">";
  }
  void EndElement() override { log += "</>"; }
  void Text(std::string_view text) override {
    if (throwAt != 0 && ++texts == throwAt) throw std::bad_alloc();
    log += text;
  }
  std::string log;
  int throwAt = 0;
  int texts = 0;
};

TEST(XmlEventsTest, DeliversElementsAttributesAndText) {
  EventLog events;
  ASSERT_TRUE(ParseEvents("<?xml version=\"1.0\"?><r xmlns=\"urn:r\" xmlns:p=\"urn:p\">"
                          "<p:e a=\"x&amp;&#x79;\" p:a=\"no\">t&lt;<![CDATA[<c>]]></p:e>"
                          "<e p:a=\"no\"/></r>",
                          events)
                  .ok());
  EXPECT_EQ(events.log, "<urn:r|r><urn:p|e a=x&y>t<<c></><urn:r|e></></>");
}

TEST(XmlEventsTest, ErrorsAreTheTreeParsersErrors) {
  for (std::string text : {"<a><b></a>", "not xml", "<a>&undefined;</a>", "<p:a/>",
                           "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", ""}) {
    EventLog events;
    Status parsed = ParseEvents(text, events);
    auto tree = Document::Parse(text);
    ASSERT_FALSE(parsed.ok()) << text;
    ASSERT_FALSE(tree.ok()) << text;
    EXPECT_EQ(parsed.message(), tree.message()) << text;
  }
}

TEST(XmlEventsTest, AllocationFailureInTheHandlerIsOutOfMemory) {
  EventLog events;
  events.throwAt = 2;
  Status parsed = ParseEvents("<a>one<b/>two<b/>three</a>", events);
  EXPECT_EQ(parsed.message(), "out of memory");
  EXPECT_EQ(events.log, "<|a>one<|b></>");
}

}  // namespace
}  // namespace platform::xml
