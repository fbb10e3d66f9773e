#include "remoteshell/soap/header.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "remoteshell/soap/message.h"

namespace soap {
namespace {

// The root tag ends in > and not in />, so this prefix matches only an envelope that has a child.
// The declarations stand in the order of MostUsed.
const std::string kEnvelopeOpen =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:rsp=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\""
    " xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\""
    " xmlns:p=\"http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd\">";
// The newline is part of the serialised text; without it the suffix cut off in HeaderText would be
// one character short.
const std::string kEnvelopeClose = "</env:Envelope>\n";

// The header block of a message whose header `fill` sets up.
std::string headerText(const std::function<void(SoapHeader&)>& fill) {
  auto message = NewMessage();
  fill(message->Header());
  SoapMessage& built = message->Header().Build();
  EXPECT_EQ(&built, message.get());
  std::string text = message->String();
  EXPECT_EQ(text.substr(0, kEnvelopeOpen.size()), kEnvelopeOpen);
  EXPECT_EQ(text.substr(text.size() - kEnvelopeClose.size()), kEnvelopeClose);
  return text.substr(kEnvelopeOpen.size(),
                     text.size() - kEnvelopeOpen.size() - kEnvelopeClose.size());
}

TEST(HeaderTest, Build) {
  struct Case {
    const char* name;
    std::function<void(SoapHeader&)> fill;
    const char* text;
  } cases[] = {
      {"nothing set", [](SoapHeader&) {}, "<env:Header/>"},
      {"only To", [](SoapHeader& h) { h.To("http://h:5985/wsman"); },
       "<env:Header><a:To>http://h:5985/wsman</a:To>\n</env:Header>\n"},
      {"zero envelope size is written", [](SoapHeader& h) { h.MaxEnvelopeSize(0); },
       "<env:Header><w:MaxEnvelopeSize mustUnderstand=\"true\">0</w:MaxEnvelopeSize>\n"
       "</env:Header>\n"},
      {"negative envelope size", [](SoapHeader& h) { h.MaxEnvelopeSize(-12); },
       "<env:Header><w:MaxEnvelopeSize mustUnderstand=\"true\">-12</w:MaxEnvelopeSize>\n"
       "</env:Header>\n"},
      {"empty locale is left out", [](SoapHeader& h) { h.Locale("").Timeout("PT5S"); },
       "<env:Header><w:OperationTimeout>PT5S</w:OperationTimeout>\n</env:Header>\n"},
      {"locale gives both elements", [](SoapHeader& h) { h.Locale("de-DE"); },
       "<env:Header><w:Locale mustUnderstand=\"false\" xml:lang=\"de-DE\"/>"
       "<p:DataLocale mustUnderstand=\"false\" xml:lang=\"de-DE\"/></env:Header>\n"},
      {"options in order, duplicates and empty values kept",
       [](SoapHeader& h) {
         h.AddOption({"B", "2"}).AddOption({"A", ""}).AddOption({"B", "2"});
       },
       "<env:Header><w:OptionSet><w:Option Name=\"B\">2</w:Option>\n"
       "<w:Option Name=\"A\"/><w:Option Name=\"B\">2</w:Option>\n"
       "</w:OptionSet>\n</env:Header>\n"},
      {"every field",
       [](SoapHeader& h) {
         h.To("TO")
             .ReplyTo("REPLY")
             .MaxEnvelopeSize(153600)
             .Timeout("PT60S")
             .Id("uuid:ID")
             .Locale("en-US")
             .Action("ACTION")
             .ShellId("SHELL")
             .ResourceURI("RESOURCE")
             .AddOption({"K1", "V1"})
             .AddOption({"K2", "V2"});
       },
       "<env:Header><a:To>TO</a:To>\n"
       "<a:ReplyTo><a:Address mustUnderstand=\"true\">REPLY</a:Address>\n"
       "</a:ReplyTo>\n"
       "<w:MaxEnvelopeSize mustUnderstand=\"true\">153600</w:MaxEnvelopeSize>\n"
       "<w:OperationTimeout>PT60S</w:OperationTimeout>\n"
       "<a:MessageID>uuid:ID</a:MessageID>\n"
       "<w:Locale mustUnderstand=\"false\" xml:lang=\"en-US\"/>"
       "<p:DataLocale mustUnderstand=\"false\" xml:lang=\"en-US\"/>"
       "<a:Action mustUnderstand=\"true\">ACTION</a:Action>\n"
       "<w:SelectorSet><w:Selector Name=\"ShellId\">SHELL</w:Selector>\n"
       "</w:SelectorSet>\n"
       "<w:ResourceURI mustUnderstand=\"true\">RESOURCE</w:ResourceURI>\n"
       "<w:OptionSet><w:Option Name=\"K1\">V1</w:Option>\n"
       "<w:Option Name=\"K2\">V2</w:Option>\n"
       "</w:OptionSet>\n"
       "</env:Header>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(headerText(c.fill), c.text) << c.name;
  }
}

TEST(HeaderTest, GettersReadBackTheFields) {
  auto message = NewMessage();
  // This has to precede the first Header() call, which would create the header.
  EXPECT_EQ(message->header(), nullptr);
  message->Header().Action("ACT").Timeout("PT90S").MaxEnvelopeSize(7).ShellId("S");
  const SoapMessage& read = *message;
  // Equal addresses show that a second Header() call returns the same object. ASSERT ends the test
  // on a mismatch, because the lines below dereference the pointer.
  ASSERT_EQ(read.header(), &message->Header());
  EXPECT_EQ(read.header()->action(), "ACT");
  EXPECT_EQ(read.header()->timeout(), "PT90S");
  // The number given to the setter is read back as text.
  EXPECT_EQ(read.header()->maxEnvelopeSize(), "7");
  EXPECT_EQ(read.header()->shellId(), "S");
  EXPECT_EQ(read.header()->to(), "");
}

}  // namespace
}  // namespace soap
