#include "remoteshell/response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64/base64.h"

namespace remoteshell {
namespace {

const std::string kEnvelopeOpen =
    "<s:Envelope xml:lang=\"en-US\" xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:x=\"http://schemas.xmlsoap.org/ws/2004/09/transfer\""
    " xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\""
    " xmlns:rsp=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\">"
    "<s:Header><a:Action>http://example/Response</a:Action>"
    "<a:RelatesTo>uuid:0b2a7e64-8a86-4bd0-9bde-2bcd2e1b3a83</a:RelatesTo></s:Header><s:Body>";
const std::string kEnvelopeClose = "</s:Body></s:Envelope>";

std::string Envelope(const std::string& body) { return kEnvelopeOpen + body + kEnvelopeClose; }

const std::string kDone = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/CommandState/Done";
const std::string kRunning =
    "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/CommandState/Running";

std::string Receive(const std::string& inside) {
  return Envelope("<rsp:ReceiveResponse>" + inside + "</rsp:ReceiveResponse>");
}
std::string State(const std::string& uri, const std::string& exitCode) {
  return "<rsp:CommandState CommandId=\"C1\" State=\"" + uri + "\">" + exitCode +
         "</rsp:CommandState>";
}
std::string Chunk(const char* name, const char* base64) {
  return std::string("<rsp:Stream Name=\"") + name + "\" CommandId=\"C1\">" + base64 +
         "</rsp:Stream>";
}

TEST(ResponseTest, SlurpOutput) {
  struct Case {
    const char* name;
    std::string response;
    std::string stdoutText;
    std::string stderrText;
    bool finished;
    int64_t exitCode;
  } cases[] = {
      {"stdout chunks come before stderr chunks",
       Receive(Chunk("stderr", "RVJS") + Chunk("stdout", "b25l") + Chunk("stdout", "IHR3bw==") +
               State(kRunning, "")),
       "one two", "ERR", false, 0},
      {"empty chunks write nothing",
       Receive(Chunk("stdout", "") + "<rsp:Stream Name=\"stdout\" CommandId=\"C1\" End=\"true\"/>" +
               Chunk("stderr", "")),
       "", "", false, 0},
      {"chunks of any command and surrounding line breaks",
       Receive("<rsp:Stream Name=\"stdout\" CommandId=\"OTHER\">YQ==\r\n</rsp:Stream>"), "a", "",
       false, 0},
      {"streams outside the shell namespace are not taken",
       Receive("<Stream Name=\"stdout\">YQ==</Stream><w:Stream Name=\"stdout\">YQ==</w:Stream>"),
       "", "", false, 0},
      {"done with exit code", Receive(State(kDone, "<rsp:ExitCode>3</rsp:ExitCode>")), "", "",
       true, 3},
      {"negative exit code", Receive(State(kDone, "<rsp:ExitCode>-1</rsp:ExitCode>")), "", "",
       true, -1},
      {"signed exit code", Receive(State(kDone, "<rsp:ExitCode>+7</rsp:ExitCode>")), "", "",
       true, 7},
      {"large exit code", Receive(State(kDone, "<rsp:ExitCode>3221225477</rsp:ExitCode>")), "",
       "", true, 3221225477},
      {"done without exit code", Receive(State(kDone, "")), "", "", true, 0},
      {"exit code that is not a number", Receive(State(kDone, "<rsp:ExitCode>abc</rsp:ExitCode>")),
       "", "", true, 0},
      {"exit code with spaces", Receive(State(kDone, "<rsp:ExitCode> 4</rsp:ExitCode>")), "", "",
       true, 0},
      // Not a success, whatever the low bits say.
      {"exit code beyond 64 bits",
       Receive(State(kDone, "<rsp:ExitCode>9223372036854775808</rsp:ExitCode>")), "", "", true,
       1},
      {"negative exit code beyond 64 bits",
       Receive(State(kDone, "<rsp:ExitCode>-99999999999999999999</rsp:ExitCode>")), "", "",
       true, 1},
      {"exit code beyond 64 bits that is not a number",
       Receive(State(kDone, "<rsp:ExitCode>99999999999999999999x</rsp:ExitCode>")), "", "",
       true, 0},
      {"exit code of the done state among several",
       Receive("<rsp:CommandState CommandId=\"C0\" State=\"" + kRunning +
               "\"><rsp:ExitCode>7</rsp:ExitCode></rsp:CommandState>" +
               State(kDone, "<rsp:ExitCode>3</rsp:ExitCode>")),
       "", "", true, 3},
      {"most negative exit code",
       Receive(State(kDone, "<rsp:ExitCode>-9223372036854775808</rsp:ExitCode>")), "", "", true,
       INT64_MIN},
      {"first exit code wins",
       Receive(State(kDone, "<rsp:ExitCode>5</rsp:ExitCode>") + "<rsp:ExitCode>6</rsp:ExitCode>"),
       "", "", true, 5},
      {"other state with exit code", Receive(State(kRunning, "<rsp:ExitCode>3</rsp:ExitCode>")),
       "", "", false, 0},
      {"done state on an element of any namespace",
       Receive(Chunk("stdout", "b2s=") + "<z:Any xmlns:z=\"urn:z\" State=\"" + kDone +
               "\"/><rsp:ExitCode>2</rsp:ExitCode>"),
       "ok", "", true, 2},
      {"references, CDATA and nested text in a chunk",
       Receive("<rsp:Stream Name=\"stdout\">Y&#x51;<![CDATA[==]]></rsp:Stream>"
               "<rsp:Stream Name=\"stderr\">Y<rsp:Inner>g=</rsp:Inner>=</rsp:Stream>"),
       "a", "b", false, 0},
      {"a stream inside a stream is part of the outer one",
       Receive("<rsp:Stream Name=\"stdout\">YW<rsp:Stream Name=\"stdout\">Jj</rsp:Stream>"
               "</rsp:Stream>"),
       "abc", "", false, 0},
      {"other stream names and attributes in a namespace are not taken",
       Receive("<rsp:Stream Name=\"pr\">YQ==</rsp:Stream><rsp:Stream xmlns:q=\"urn:q\" "
               "q:Name=\"stdout\">YQ==</rsp:Stream>"),
       "", "", false, 0},
      {"other prefixes",
       "<E:Envelope xmlns:E=\"http://www.w3.org/2003/05/soap-envelope\"><E:Body>"
       "<sh:ReceiveResponse xmlns:sh=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\">"
       "<sh:Stream Name=\"stdout\">aGk=</sh:Stream><sh:CommandState State=\"" +
           kDone + "\"><sh:ExitCode>9</sh:ExitCode></sh:CommandState>"
                   "</sh:ReceiveResponse></E:Body></E:Envelope>",
       "hi", "", true, 9},
  };
  for (const Case& c : cases) {
    std::string out = "<", err = ">";
    auto state = ParseSlurpOutputErrResponse(c.response, &out, &err);
    ASSERT_TRUE(state.ok()) << c.name << ": " << state.message();
    EXPECT_EQ(out, "<" + c.stdoutText) << c.name;
    EXPECT_EQ(err, ">" + c.stderrText) << c.name;
    EXPECT_EQ(state->finished, c.finished) << c.name;
    EXPECT_EQ(state->exitCode, c.exitCode) << c.name;
  }
}

std::string Repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Long chunks are decoded from the answer's text directly, the parser
// stepping over them; what they give must be what their text decodes to.
TEST(ResponseTest, LongChunks) {
  const std::string run = Repeated("YWJj", 40);  // "abc" 40 times
  struct Case {
    const char* name;
    std::string inside;  // of the ReceiveResponse
    // The texts of the stdout and the stderr chunks, references resolved.
    std::vector<std::string> stdoutTexts, stderrTexts;
  } cases[] = {
      {"stdout and stderr", Chunk("stderr", run.c_str()) + Chunk("stdout", (run + "YQ==").c_str()),
       {run + "YQ=="}, {run}},
      {"many chunks", Repeated(Chunk("stdout", run.c_str()) + Chunk("stdout", "YQ=="), 3),
       {run, "YQ==", run, "YQ==", run, "YQ=="}, {}},
      {"line ends and references inside",
       Chunk("stdout", (run + "\r\n" + run + "&#89;WJj" + run + "\n").c_str()),
       {run + "\r\n" + run + "YWJj" + run + "\n"}, {}},
      {"padding inside", Chunk("stdout", (run + "YQ==" + run).c_str()), {run + "YQ==" + run}, {}},
      {"not a multiple of four", Chunk("stdout", (run + "YWJ").c_str()), {run + "YWJ"}, {}},
      {"nested text", "<rsp:Stream Name=\"stdout\">" + run + "<rsp:Inner>" + run + "</rsp:Inner>" +
           run + "</rsp:Stream>", {run + run + run}, {}},
      {"other streams and namespaces are not taken",
       "<rsp:Stream Name=\"pr\">" + run + "</rsp:Stream><Stream Name=\"stdout\">" + run +
           "</Stream>",
       {}, {}},
  };
  for (const Case& c : cases) {
    std::string expectedOut, expectedErr;
    for (const std::string& text : c.stdoutTexts) {
      (void)platform::base64::DecodeAppend(text, &expectedOut);
    }
    for (const std::string& text : c.stderrTexts) {
      (void)platform::base64::DecodeAppend(text, &expectedErr);
    }
    std::string out, err;
    auto state = ParseSlurpOutputErrResponse(Receive(c.inside), &out, &err);
    ASSERT_TRUE(state.ok()) << c.name << ": " << state.message();
    EXPECT_EQ(out, expectedOut) << c.name;
    EXPECT_EQ(err, expectedErr) << c.name;
  }

  // An ExitCode that holds a chunk holds its text too.
  const std::string digits = Repeated("0", 68) + "0007";
  std::string out, err;
  auto state = ParseSlurpOutputErrResponse(
      Receive(State(kDone, "<rsp:ExitCode>" + Chunk("stdout", digits.c_str()) + "</rsp:ExitCode>")),
      &out, &err);
  ASSERT_TRUE(state.ok()) << state.message();
  EXPECT_EQ(state->exitCode, 7);
  EXPECT_EQ(out, *platform::base64::Decode(digits));

  // Nothing of an answer cut short is taken, however much was decoded.
  const std::string whole = Receive(Chunk("stdout", run.c_str()) + Chunk("stderr", run.c_str()));
  for (size_t cut : {whole.size() / 2, whole.size() - 20}) {
    out.clear();
    err.clear();
    EXPECT_FALSE(ParseSlurpOutputErrResponse(whole.substr(0, cut), &out, &err).ok());
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
  }
}

TEST(ResponseTest, Identifiers) {
  struct Case {
    const char* name;
    std::string response;
    std::string shellId;
    std::string commandId;
  } cases[] = {
      {"create response",
       Envelope("<x:ResourceCreated><a:Address>http://host:5985/wsman</a:Address>"
                "<a:ReferenceParameters><w:ResourceURI>http://schemas.microsoft.com/wbem/wsman/1/"
                "windows/shell/cmd</w:ResourceURI><w:SelectorSet><w:Selector Name=\"ShellId\">"
                "2D6534D0-6B12-40E3-B773-CBA26459CFA8</w:Selector></w:SelectorSet>"
                "</a:ReferenceParameters></x:ResourceCreated>"),
       "2D6534D0-6B12-40E3-B773-CBA26459CFA8", ""},
      {"surrounding white space is dropped",
       Envelope("<w:SelectorSet><w:Selector Name=\"ShellId\">\n  ID 1 \t\r\n</w:Selector>"
                "</w:SelectorSet><rsp:CommandId> C 2\n</rsp:CommandId>"),
       "ID 1", "C 2"},
      {"shell element when the selector is missing",
       Envelope("<rsp:Shell><rsp:ShellId> S1 </rsp:ShellId></rsp:Shell>"), "S1", ""},
      {"the selector before the shell element",
       Envelope("<w:Selector Name=\"ShellId\">S0</w:Selector>"
                "<rsp:Shell><rsp:ShellId>S1</rsp:ShellId></rsp:Shell>"),
       "S0", ""},
      {"other selectors are not the shell id",
       Envelope("<w:Selector Name=\"Other\">X</w:Selector><w:Selector Name=\"ShellId\">S</w:Selector>"),
       "S", ""},
      {"command response",
       Envelope("<rsp:CommandResponse><rsp:CommandId>772B44AF-28D7-4F3B-9A6B-A2AF1A1D2E3A"
                "</rsp:CommandId></rsp:CommandResponse>"),
       "", "772B44AF-28D7-4F3B-9A6B-A2AF1A1D2E3A"},
      {"nothing sought", Envelope("<rsp:CommandResponse/>"), "", ""},
  };
  for (const Case& c : cases) {
    auto shellId = ParseOpenShellResponse(c.response);
    ASSERT_TRUE(shellId.ok()) << c.name << ": " << shellId.message();
    EXPECT_EQ(*shellId, c.shellId) << c.name;
    auto commandId = ParseExecuteCommandResponse(c.response);
    ASSERT_TRUE(commandId.ok()) << c.name << ": " << commandId.message();
    EXPECT_EQ(*commandId, c.commandId) << c.name;
  }
}

TEST(ResponseTest, ParseErrorsStopEveryOperation) {
  // Cut just before the closing tags, after a complete stdout chunk.
  const std::string whole = Receive(Chunk("stdout", "YQ=="));
  const std::string truncated = whole.substr(0, whole.size() - 44);
  struct Case {
    std::string response;
    const char* error;
  } cases[] = {
      {truncated,
       "XML syntax error on line 1: Premature end of data in tag ReceiveResponse line 1"},
      {"not xml at all", "XML syntax error on line 1: Start tag expected, '<' not found"},
      {"<!DOCTYPE s [<!ENTITY e \"x\">]>" + Receive(Chunk("stdout", "YQ==")),
       "XML document type declarations are not allowed"},
  };
  for (const Case& c : cases) {
    std::string out, err;
    auto state = ParseSlurpOutputErrResponse(c.response, &out, &err);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.message(), c.error);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "");
    EXPECT_EQ(ParseOpenShellResponse(c.response).message(), c.error);
    EXPECT_EQ(ParseExecuteCommandResponse(c.response).message(), c.error);
  }
}

std::string Fault(const std::string& subcode, const std::string& code, const std::string& text) {
  return Envelope("<s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode>"
                  "<s:Value>" + subcode + "</s:Value></s:Subcode></s:Code><s:Reason>"
                  "<s:Text xml:lang=\"fr-FR\">" + text + "</s:Text></s:Reason><s:Detail>"
                  "<f:WSManFault xmlns:f=\"http://schemas.microsoft.com/wbem/wsman/1/wsmanfault\" "
                  "Code=\"" + code + "\"><f:Message>" + text + "</f:Message></f:WSManFault>"
                  "</s:Detail></s:Fault>");
}

TEST(ResponseTest, OperationTimeoutFaultByCodeOrSubcode) {
  const std::string translated = "Le d\xC3\xA9lai d'attente est d\xC3\xA9pass\xC3\xA9.";
  struct Case {
    const char* name;
    std::string response;
    std::string codes;
    bool timedOut;
  } cases[] = {
      {"code and subcode", Fault("w:TimedOut", "2150858793", translated),
       "Receiver TimedOut 2150858793", true},
      {"code alone", Fault("w:Other", "2150858793", translated), "Receiver Other 2150858793",
       true},
      {"subcode alone, another prefix", Fault(" wsman:TimedOut ", "1", translated),
       "Receiver TimedOut 1", true},
      {"another fault", Fault("w:InternalError", "2150858751", translated),
       "Receiver InternalError 2150858751", false},
      {"not a fault", Receive(""), "", false},
      {"not XML", "OperationTimeout <", "", false},
  };
  for (const Case& c : cases) {
    const std::string codes = FaultCodes(c.response);
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(IsOperationTimeoutFault(codes), c.timedOut) << c.name;
  }
}

TEST(ResponseTest, QueryHelpers) {
  auto doc = platform::xml::Document::Parse(
      Envelope("<rsp:CommandId>A</rsp:CommandId><rsp:CommandId>B</rsp:CommandId>"));
  ASSERT_TRUE(doc.ok());
  EXPECT_EQ(*xPath(**doc, "//rsp:CommandId"), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(*first(**doc, "//rsp:CommandId"), "A");
  EXPECT_EQ(*first(**doc, "//f:WSManFault"), "");
  EXPECT_TRUE(*any(**doc, "//x:*|//rsp:CommandId"));
  EXPECT_FALSE(*any(**doc, "//n:Enumerate"));
  auto unbound = first(**doc, "//nope:X");
  EXPECT_FALSE(unbound.ok());
  EXPECT_FALSE(any(**doc, "//nope:X").ok());
}

}  // namespace
}  // namespace remoteshell
