#include "remoteshell/request.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/xml/xml.h"
#include "remoteshell/soap/namespaces.h"

namespace remoteshell {
namespace {

constexpr char kUrl[] = "http://host:5985/wsman";

// The fixed 4 is the version digit, and [89ab] is what the two variant bits leave possible. An id
// of any other shape does not match and stays unmasked.
const std::regex kMessageId("<a:MessageID>uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                            "[0-9a-f]{12}</a:MessageID>");

// The message text with its MessageID value, which must be a version-4
// UUID, replaced by "uuid:MASKED".
std::string masked(const soap::SoapMessage& message) {
  std::string text = message.String();
  std::string masked = std::regex_replace(text, kMessageId, "<a:MessageID>uuid:MASKED</a:MessageID>");
  EXPECT_NE(masked, text) << "no well-formed MessageID in " << text;
  return masked;
}

// These strings are initialised at run time in the order they are defined, so the prologue must
// stay above the texts that append it. Line breaks inside the raw strings are part of the expected
// message; re-indenting them breaks the tests. The text ends without a line break because none
// follows a self-closing element, so the Action starts on the same line.
const std::string kPrologue =
    R"xml(<?xml version="1.0" encoding="utf-8" ?>
<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" xmlns:a="http://schemas.xmlsoap.org/ws/2004/08/addressing" xmlns:rsp="http://schemas.microsoft.com/wbem/wsman/1/windows/shell" xmlns:w="http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd" xmlns:p="http://schemas.microsoft.com/wbem/wsman/1/wsman.xsd"><env:Header><a:To>http://host:5985/wsman</a:To>
<a:ReplyTo><a:Address mustUnderstand="true">http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</a:Address>
</a:ReplyTo>
<w:MaxEnvelopeSize mustUnderstand="true">153600</w:MaxEnvelopeSize>
<w:OperationTimeout>PT60S</w:OperationTimeout>
<a:MessageID>uuid:MASKED</a:MessageID>
<w:Locale mustUnderstand="false" xml:lang="en-US"/><p:DataLocale mustUnderstand="false" xml:lang="en-US"/>)xml";

// The one message without a SelectorSet, since the shell id is empty when a shell is created. The
// options follow the resource URI.
const std::string kCreate = kPrologue + R"xml(<a:Action mustUnderstand="true">http://schemas.xmlsoap.org/ws/2004/09/transfer/Create</a:Action>
<w:ResourceURI mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/cmd</w:ResourceURI>
<w:OptionSet><w:Option Name="WINRS_NOPROFILE">FALSE</w:Option>
<w:Option Name="WINRS_CODEPAGE">65001</w:Option>
</w:OptionSet>
</env:Header>
<env:Body><rsp:Shell><rsp:InputStreams>stdin</rsp:InputStreams>
<rsp:OutputStreams>stdout stderr</rsp:OutputStreams>
</rsp:Shell>
</env:Body>
</env:Envelope>
)xml";

// The body is empty and self-closing, so the end of the envelope follows on the same line.
const std::string kDelete = kPrologue + R"xml(<a:Action mustUnderstand="true">http://schemas.xmlsoap.org/ws/2004/09/transfer/Delete</a:Action>
<w:SelectorSet><w:Selector Name="ShellId">SHELL-1</w:Selector>
</w:SelectorSet>
<w:ResourceURI mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/cmd</w:ResourceURI>
</env:Header>
<env:Body/></env:Envelope>
)xml";

// The command keeps its &, quotes and angle brackets as they are because it sits in a CDATA
// section. The second argument is empty and must still appear as an element.
const std::string kCommand = kPrologue + R"xml(<a:Action mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Command</a:Action>
<w:SelectorSet><w:Selector Name="ShellId">SHELL-1</w:Selector>
</w:SelectorSet>
<w:ResourceURI mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/cmd</w:ResourceURI>
<w:OptionSet><w:Option Name="WINRS_CONSOLEMODE_STDIN">TRUE</w:Option>
<w:Option Name="WINRS_SKIP_CMD_SHELL">FALSE</w:Option>
</w:OptionSet>
</env:Header>
<env:Body><rsp:CommandLine><rsp:Command><![CDATA[dir & echo "<x>"]]></rsp:Command>
<rsp:Arguments><![CDATA[/s]]></rsp:Arguments>
<rsp:Arguments><![CDATA[]]></rsp:Arguments>
</rsp:CommandLine>
</env:Body>
</env:Envelope>
)xml";

// The rest of the header after the action, shared by receive, send and signal, which carry a
// selector but no options.
const std::string kShellHeader = R"xml(<w:SelectorSet><w:Selector Name="ShellId">SHELL-1</w:Selector>
</w:SelectorSet>
<w:ResourceURI mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/cmd</w:ResourceURI>
</env:Header>
)xml";

// The raw string stops after the line break that follows the Action, so the shared header part
// joins on without a gap. The signal text is put together the same way.
const std::string kReceive = kPrologue + R"xml(<a:Action mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Receive</a:Action>
)xml" + kShellHeader + R"xml(<env:Body><rsp:Receive><rsp:DesiredStream CommandId="CMD-1">stdout stderr</rsp:DesiredStream>
</rsp:Receive>
</env:Body>
</env:Envelope>
)xml";

const std::string kSendAction = R"xml(<a:Action mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Send</a:Action>
)xml";

// aGVsbG8K is the Base64 form of "hello" and a line feed.
const std::string kSend = kPrologue + kSendAction + kShellHeader + R"xml(<env:Body><rsp:Send><rsp:Stream Name="stdin" CommandId="CMD-1">aGVsbG8K</rsp:Stream>
</rsp:Send>
</env:Body>
</env:Envelope>
)xml";

const std::string kSignal = kPrologue + R"xml(<a:Action mustUnderstand="true">http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Signal</a:Action>
)xml" + kShellHeader + R"xml(<env:Body><rsp:Signal CommandId="CMD-1"><rsp:Code>http://schemas.microsoft.com/wbem/wsman/1/windows/shell/signal/terminate</rsp:Code>
</rsp:Signal>
</env:Body>
</env:Envelope>
)xml";

using Builder = std::function<std::unique_ptr<soap::SoapMessage>()>;

TEST(RequestTest, GoldenTexts) {
  const Parameters& defaults = DefaultParameters();
  struct Case {
    const char* name;
    Builder build;
    std::string text;
  } cases[] = {
      {"create", [] { return NewOpenShellRequest(kUrl); }, kCreate},
      {"delete", [] { return NewDeleteShellRequest(kUrl, "SHELL-1"); }, kDelete},
      {"command",
       [] { return NewExecuteCommandRequest(kUrl, "SHELL-1", "dir & echo \"<x>\"", {"/s", ""}); },
       kCommand},
      {"receive", [] { return NewGetOutputRequest(kUrl, "SHELL-1", "CMD-1", "stdout stderr"); },
       kReceive},
      {"send", [&] { return NewSendInputRequest(kUrl, "SHELL-1", "CMD-1", "hello\n", &defaults); },
       kSend},
      {"signal", [] { return NewSignalRequest(kUrl, "SHELL-1", "CMD-1"); }, kSignal},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(masked(*c.build()), c.text) << c.name;
  }
}

// The body of a request: the text after the header block.
std::string body(const soap::SoapMessage& message) {
  std::string text = message.String();
  size_t end = text.find("</env:Header>\n");
  EXPECT_NE(end, std::string::npos);
  return text.substr(end + 14);
}

TEST(RequestTest, BodyEdgeCases) {
  struct Case {
    const char* name;
    Builder build;
    const char* body;
  } cases[] = {
      {"no arguments, empty command",
       [] { return NewExecuteCommandRequest(kUrl, "S", "", {}); },
       "<env:Body><rsp:CommandLine><rsp:Command><![CDATA[]]></rsp:Command>\n"
       "</rsp:CommandLine>\n</env:Body>\n</env:Envelope>\n"},
      {"CDATA end inside command and argument",
       [] { return NewExecuteCommandRequest(kUrl, "S", "echo ]]>", {"a]]>]]>b"}); },
       "<env:Body><rsp:CommandLine><rsp:Command><![CDATA[echo ]]]]><![CDATA[>]]></rsp:Command>\n"
       "<rsp:Arguments><![CDATA[a]]]]><![CDATA[>]]]]><![CDATA[>b]]></rsp:Arguments>\n"
       "</rsp:CommandLine>\n</env:Body>\n</env:Envelope>\n"},
      {"empty streams",
       [] { return NewGetOutputRequest(kUrl, "S", "C", ""); },
       "<env:Body><rsp:Receive><rsp:DesiredStream CommandId=\"C\"/></rsp:Receive>\n"
       "</env:Body>\n</env:Envelope>\n"},
      {"empty input",
       [] { return NewSendInputRequest(kUrl, "S", "C", ""); },
       "<env:Body><rsp:Send><rsp:Stream Name=\"stdin\" CommandId=\"C\"/></rsp:Send>\n"
       "</env:Body>\n</env:Envelope>\n"},
      {"one byte of input",
       [] { return NewSendInputRequest(kUrl, "S", "C", "a"); },
       "<env:Body><rsp:Send><rsp:Stream Name=\"stdin\" CommandId=\"C\">YQ==</rsp:Stream>\n"
       "</rsp:Send>\n</env:Body>\n</env:Envelope>\n"},
      {"two bytes of input",
       [] { return NewSendInputRequest(kUrl, "S", "C", std::string("a\0", 2)); },
       "<env:Body><rsp:Send><rsp:Stream Name=\"stdin\" CommandId=\"C\">YQA=</rsp:Stream>\n"
       "</rsp:Send>\n</env:Body>\n</env:Envelope>\n"},
      {"end of input with content",
       [] { return NewSendInputRequest(kUrl, "S", "C", "ab\n", nullptr, true); },
       "<env:Body><rsp:Send><rsp:Stream Name=\"stdin\" CommandId=\"C\" End=\"true\">YWIK"
       "</rsp:Stream>\n</rsp:Send>\n</env:Body>\n</env:Envelope>\n"},
      {"end of input without content",
       [] { return NewSendInputRequest(kUrl, "S", "C", "", nullptr, true); },
       "<env:Body><rsp:Send><rsp:Stream Name=\"stdin\" CommandId=\"C\" End=\"true\"/>"
       "</rsp:Send>\n</env:Body>\n</env:Envelope>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(body(*c.build()), c.body) << c.name;
  }
}

TEST(RequestTest, CommandTextSurvivesTheRoundTrip) {
  // Carriage returns too, which XML would read as line ends.
  const std::string command = "findstr \"]]>\" x]]y]]>]]>\r\nline 2\r\rline 4]]\r>\r";
  const std::string argument = "]]>\r";
  auto message = NewExecuteCommandRequest(kUrl, "S", command, {argument});
  auto doc = platform::xml::Document::Parse(message->String());
  ASSERT_TRUE(doc.ok()) << doc.message();
  auto command_path = platform::xml::XPath::Compile("//rsp:Command");
  auto argument_path = platform::xml::XPath::Compile("//rsp:Arguments");
  ASSERT_TRUE(command_path.ok() && argument_path.ok());
  auto bindings = soap::GetAllXPathNamespaces();
  EXPECT_EQ(*(*doc)->Select(*command_path, bindings), std::vector<std::string>{command});
  EXPECT_EQ(*(*doc)->Select(*argument_path, bindings), std::vector<std::string>{argument});
}

// The shell settings change the code page option and add the environment
// and the working directory ahead of the streams, in schema order.
TEST(RequestTest, CreateCarriesTheShellSettings) {
  Parameters params = DefaultParameters();
  params.shell.codepage = 932;
  params.shell.environment = {{"A", "1"}, {"PATH", "C:\\bin;%PATH%"}, {"A", ""}};
  params.shell.working_directory = "D:\\work";
  auto message = NewOpenShellRequest(kUrl, &params);
  std::string text = message->String();
  EXPECT_NE(text.find("<w:Option Name=\"WINRS_NOPROFILE\">FALSE</w:Option>\n"
                      "<w:Option Name=\"WINRS_CODEPAGE\">932</w:Option>\n</w:OptionSet>"),
            std::string::npos)
      << text;
  EXPECT_EQ(body(*message),
            "<env:Body><rsp:Shell><rsp:Environment><rsp:Variable Name=\"A\">1</rsp:Variable>\n"
            "<rsp:Variable Name=\"PATH\">C:\\bin;%PATH%</rsp:Variable>\n"
            "<rsp:Variable Name=\"A\"/></rsp:Environment>\n"
            "<rsp:WorkingDirectory>D:\\work</rsp:WorkingDirectory>\n"
            "<rsp:InputStreams>stdin</rsp:InputStreams>\n"
            "<rsp:OutputStreams>stdout stderr</rsp:OutputStreams>\n"
            "</rsp:Shell>\n</env:Body>\n</env:Envelope>\n");

  // Only the code page: the body is the usual one.
  Parameters codepage = DefaultParameters();
  codepage.shell.codepage = 437;
  EXPECT_EQ(body(*NewOpenShellRequest(kUrl, &codepage)), body(*NewOpenShellRequest(kUrl)));
}

// Markup and the white space a parser would normalise arrive as given.
TEST(RequestTest, ShellSettingsSurviveTheRoundTrip) {
  Parameters params = DefaultParameters();
  const std::string name = "a&b<c>\"d\te\nf\rg'";
  const std::string value = "x & y < z > \"q\" \t\r\n end]]>";
  const std::string directory = "C:\\R&D <new>\r";
  params.shell.environment = {{name, value}};
  params.shell.working_directory = directory;
  auto doc = platform::xml::Document::Parse(NewOpenShellRequest(kUrl, &params)->String());
  ASSERT_TRUE(doc.ok()) << doc.message();
  auto bindings = soap::GetAllXPathNamespaces();
  auto select = [&](const char* path) {
    auto compiled = platform::xml::XPath::Compile(path);
    EXPECT_TRUE(compiled.ok()) << path;
    auto found = (*doc)->Select(*compiled, bindings);
    EXPECT_TRUE(found.ok()) << path;
    return found.ok() ? *found : std::vector<std::string>{};
  };
  EXPECT_EQ(select("//rsp:Environment/rsp:Variable/@Name"), std::vector<std::string>{name});
  EXPECT_EQ(select("//rsp:Environment/rsp:Variable"), std::vector<std::string>{value});
  EXPECT_EQ(select("//rsp:Shell/rsp:WorkingDirectory"), std::vector<std::string>{directory});
}

TEST(RequestTest, CheckXmlTextNamesWhatAndWhere) {
  EXPECT_TRUE(CheckXmlText("caf\xc3\xa9 \t\r\n", "-env value").ok());
  EXPECT_EQ(CheckXmlText("ab\x01", "-env value").message(),
            "invalid -env value: character U+0001 at offset 2 cannot be sent in XML");
  EXPECT_EQ(CheckXmlText("a\xff", "-workdir").message(),
            "invalid -workdir: byte 0xFF at offset 1 is not UTF-8");
}

TEST(RequestTest, HeaderFollowsTheParameters) {
  // Empty texts and a zero size behave differently: the zero is still written, while the timeout
  // and locale elements disappear. The expected piece shows this, with the MessageID directly
  // after MaxEnvelopeSize.
  Parameters params = NewParameters("", "", 0);
  auto message = NewSignalRequest(kUrl, "S", "C", &params);
  std::string text = message->String();
  EXPECT_NE(text.find("</a:ReplyTo>\n<w:MaxEnvelopeSize mustUnderstand=\"true\">0"
                      "</w:MaxEnvelopeSize>\n<a:MessageID>"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("OperationTimeout"), std::string::npos);
  // This search also covers DataLocale, whose name contains the same word.
  EXPECT_EQ(text.find("Locale"), std::string::npos);
  EXPECT_EQ(message->header()->timeout(), "");
  EXPECT_EQ(message->header()->action(),
            "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/Signal");

  Parameters custom = NewParameters("PT120S", "fr-FR", 51200);
  auto receive = NewGetOutputRequest(kUrl, "S", "C", "stdout", &custom);
  EXPECT_EQ(receive->header()->timeout(), "PT120S");
  text = receive->String();
  EXPECT_NE(text.find(">51200<"), std::string::npos);
  EXPECT_NE(text.find("<p:DataLocale mustUnderstand=\"false\" xml:lang=\"fr-FR\"/>"),
            std::string::npos);
}

// The transport learns from the message, not from its text, how long the
// service may hold it and how long it may take in all.
TEST(RequestTest, ReceiveIsHeldForItsOperationTimeoutAndDeleteIsLimited) {
  using std::chrono::nanoseconds;
  using std::chrono::seconds;
  struct Case {
    const char* timeout;
    nanoseconds hold;
  } cases[] = {{"PT120S", seconds(120)}, {"PT1.5S", nanoseconds(1'500'000'000)},
               {"sixty", seconds(0)},    {"", seconds(0)}};
  for (const Case& c : cases) {
    Parameters params = NewParameters(c.timeout, "", 0);
    EXPECT_EQ(NewGetOutputRequest(kUrl, "S", "C", "stdout", &params)->hold_time(), c.hold)
        << c.timeout;
    EXPECT_EQ(NewGetOutputRequest(kUrl, "S", "C", "stdout", &params)->time_limit(), seconds(0));
  }
  Parameters params = NewParameters("PT60S", "", 0);
  const std::unique_ptr<soap::SoapMessage> others[] = {
      NewOpenShellRequest(kUrl, &params), NewExecuteCommandRequest(kUrl, "S", "dir", {}, &params),
      NewSendInputRequest(kUrl, "S", "C", "x", &params), NewSignalRequest(kUrl, "S", "C", &params)};
  for (const auto& message : others) {
    EXPECT_EQ(message->hold_time(), seconds(0)) << message->header()->action();
    EXPECT_EQ(message->time_limit(), seconds(0)) << message->header()->action();
  }
  auto remove = NewDeleteShellRequest(kUrl, "S", &params);
  EXPECT_EQ(remove->hold_time(), seconds(0));
  EXPECT_EQ(remove->time_limit(), seconds(10));
}

TEST(RequestTest, EveryMessageHasItsOwnId) {
  auto one = NewOpenShellRequest(kUrl);
  auto two = NewOpenShellRequest(kUrl);
  EXPECT_NE(one->header()->id(), two->header()->id());
  EXPECT_EQ(masked(*one), masked(*two));
}

TEST(RequestTest, GenUUIDShapeAndUniquenessAcrossThreads) {
  const std::regex shape("uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  constexpr int kThreads = 8;
  // 2000 ids are 31 full pools of 64 and 16 more, so each thread refills its pool many times and
  // the test crosses the refill boundary.
  constexpr int kPerThread = 2000;
  std::mutex mutex;
  std::set<std::string> seen;
  int malformed = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<std::string> mine;
      // The ids are collected before the lock is taken, so the threads can really generate at the
      // same time. The lock guards just the shared set and the counter.
      for (int i = 0; i < kPerThread; ++i) mine.push_back(genUUID());
      std::lock_guard<std::mutex> lock(mutex);
      for (const std::string& id : mine) {
        // 41 is "uuid:" (5) plus the 36 characters of the UUID.
        if (id.size() != 41 || !std::regex_match(id, shape)) ++malformed;
        seen.insert(id);
      }
    });
  }
  // After the joins no thread touches the results, so they are read without the lock.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(malformed, 0);
  // The set drops duplicates, so one repeated id among the 16000 makes it smaller.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kPerThread));
}

TEST(RequestTest, DefaultParameters) {
  const Parameters& defaults = DefaultParameters();
  EXPECT_EQ(defaults.Timeout, "PT60S");
  EXPECT_EQ(defaults.Locale, "en-US");
  EXPECT_EQ(defaults.EnvelopeSize, 153600);
  EXPECT_FALSE(defaults.TransportDecorator);
  EXPECT_FALSE(defaults.Dial);
  EXPECT_EQ(defaults.shell.codepage, 65001);
  EXPECT_TRUE(defaults.shell.environment.empty());
  EXPECT_EQ(defaults.shell.working_directory, "");
  EXPECT_EQ(&defaults, &DefaultParameters());
}

}  // namespace
}  // namespace remoteshell
