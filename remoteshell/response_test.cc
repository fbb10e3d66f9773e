#include "remoteshell/response.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/base64/base64.h"

namespace remoteshell {
namespace {

// Ends inside an open Body, so it is well formed only together with kEnvelopeClose. The prefixes
// declared here are the ones the test bodies may use freely; any other, such as f in Fault, has to
// be declared by the body itself.
const std::string kEnvelopeOpen =
    "<s:Envelope xml:lang=\"en-US\" xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\""
    " xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\""
    " xmlns:x=\"http://schemas.xmlsoap.org/ws/2004/09/transfer\""
    " xmlns:w=\"http://schemas.dmtf.org/wbem/wsman/1/wsman.xsd\""
    " xmlns:rsp=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\">"
    "<s:Header><a:Action>http://example/Response</a:Action>"
    "<a:RelatesTo>uuid:0b2a7e64-8a86-4bd0-9bde-2bcd2e1b3a83</a:RelatesTo></s:Header><s:Body>";
const std::string kEnvelopeClose = "</s:Body></s:Envelope>";

std::string envelope(const std::string& body) { return kEnvelopeOpen + body + kEnvelopeClose; }

// The parser compares the whole State value with its own constant, so this has to match it
// character for character. A prefix or a different case would read as not finished.
const std::string kDone = "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/CommandState/Done";
const std::string kRunning =
    "http://schemas.microsoft.com/wbem/wsman/1/windows/shell/CommandState/Running";

std::string receive(const std::string& inside) {
  return envelope("<rsp:ReceiveResponse>" + inside + "</rsp:ReceiveResponse>");
}
std::string commandState(const std::string& uri, const std::string& exit_code) {
  return "<rsp:CommandState CommandId=\"C1\" State=\"" + uri + "\">" + exit_code +
         "</rsp:CommandState>";
}
std::string chunk(const char* name, const char* base64) {
  return std::string("<rsp:Stream Name=\"") + name + "\" CommandId=\"C1\">" + base64 +
         "</rsp:Stream>";
}

TEST(ResponseTest, SlurpOutput) {
  struct Case {
    const char* name;
    std::string response;
    std::string stdout_text;
    std::string stderr_text;
    bool finished;
    int64_t exit_code;
  } cases[] = {
      {"stdout chunks come before stderr chunks",
       receive(chunk("stderr", "RVJS") + chunk("stdout", "b25l") + chunk("stdout", "IHR3bw==") +
               commandState(kRunning, "")),
       "one two", "ERR", false, 0},
      {"empty chunks write nothing",
       receive(chunk("stdout", "") + "<rsp:Stream Name=\"stdout\" CommandId=\"C1\" End=\"true\"/>" +
               chunk("stderr", "")),
       "", "", false, 0},
      {"chunks of any command and surrounding line breaks",
       receive("<rsp:Stream Name=\"stdout\" CommandId=\"OTHER\">YQ==\r\n</rsp:Stream>"), "a", "",
       false, 0},
      {"streams outside the shell namespace are not taken",
       receive("<Stream Name=\"stdout\">YQ==</Stream><w:Stream Name=\"stdout\">YQ==</w:Stream>"),
       "", "", false, 0},
      {"done with exit code", receive(commandState(kDone, "<rsp:ExitCode>3</rsp:ExitCode>")), "",
       "", true, 3},
      {"negative exit code", receive(commandState(kDone, "<rsp:ExitCode>-1</rsp:ExitCode>")), "",
       "", true, -1},
      {"signed exit code", receive(commandState(kDone, "<rsp:ExitCode>+7</rsp:ExitCode>")), "", "",
       true, 7},
      {"large exit code", receive(commandState(kDone, "<rsp:ExitCode>3221225477</rsp:ExitCode>")),
       "", "", true, 3221225477},
      {"done without exit code", receive(commandState(kDone, "")), "", "", true, 0},
      {"exit code that is not a number",
       receive(commandState(kDone, "<rsp:ExitCode>abc</rsp:ExitCode>")), "", "", true, 0},
      {"exit code with spaces", receive(commandState(kDone, "<rsp:ExitCode> 4</rsp:ExitCode>")), "",
       "", true, 0},
      // Not a success, whatever the low bits say.
      {"exit code beyond 64 bits",
       receive(commandState(kDone, "<rsp:ExitCode>9223372036854775808</rsp:ExitCode>")), "", "",
       true, 1},
      {"negative exit code beyond 64 bits",
       receive(commandState(kDone, "<rsp:ExitCode>-99999999999999999999</rsp:ExitCode>")), "", "",
       true, 1},
      {"exit code beyond 64 bits that is not a number",
       receive(commandState(kDone, "<rsp:ExitCode>99999999999999999999x</rsp:ExitCode>")), "", "",
       true, 0},
      {"exit code of the done state among several",
       receive("<rsp:CommandState CommandId=\"C0\" State=\"" + kRunning +
               "\"><rsp:ExitCode>7</rsp:ExitCode></rsp:CommandState>" +
               commandState(kDone, "<rsp:ExitCode>3</rsp:ExitCode>")),
       "", "", true, 3},
      {"most negative exit code",
       receive(commandState(kDone, "<rsp:ExitCode>-9223372036854775808</rsp:ExitCode>")), "", "",
       true, INT64_MIN},
      {"first exit code wins",
       receive(commandState(kDone, "<rsp:ExitCode>5</rsp:ExitCode>") +
               "<rsp:ExitCode>6</rsp:ExitCode>"),
       "", "", true, 5},
      {"other state with exit code",
       receive(commandState(kRunning, "<rsp:ExitCode>3</rsp:ExitCode>")), "", "", false, 0},
      {"done state on an element of any namespace",
       receive(chunk("stdout", "b2s=") + "<z:Any xmlns:z=\"urn:z\" State=\"" + kDone +
               "\"/><rsp:ExitCode>2</rsp:ExitCode>"),
       "ok", "", true, 2},
      {"references, CDATA and nested text in a chunk",
       receive("<rsp:Stream Name=\"stdout\">Y&#x51;<![CDATA[==]]></rsp:Stream>"
               "<rsp:Stream Name=\"stderr\">Y<rsp:Inner>g=</rsp:Inner>=</rsp:Stream>"),
       "a", "b", false, 0},
      {"a stream inside a stream is part of the outer one",
       receive("<rsp:Stream Name=\"stdout\">YW<rsp:Stream Name=\"stdout\">Jj</rsp:Stream>"
               "</rsp:Stream>"),
       "abc", "", false, 0},
      {"other stream names and attributes in a namespace are not taken",
       receive("<rsp:Stream Name=\"pr\">YQ==</rsp:Stream><rsp:Stream xmlns:q=\"urn:q\" "
               "q:Name=\"stdout\">YQ==</rsp:Stream>"),
       "", "", false, 0},
      {"other prefixes",
       "<E:Envelope xmlns:E=\"http://www.w3.org/2003/05/soap-envelope\"><E:Body>"
       "<sh:ReceiveResponse xmlns:sh=\"http://schemas.microsoft.com/wbem/wsman/1/windows/shell\">"
       "<sh:Stream Name=\"stdout\">aGk=</sh:Stream><sh:CommandState State=\"" +
           kDone +
           "\"><sh:ExitCode>9</sh:ExitCode></sh:CommandState>"
           "</sh:ReceiveResponse></E:Body></E:Envelope>",
       "hi", "", true, 9},
  };
  for (const Case& c : cases) {
    std::string out = "<", err = ">";
    auto state = ParseSlurpOutputErrResponse(c.response, &out, &err);
    ASSERT_TRUE(state.ok()) << c.name << ": " << state.message();
    EXPECT_EQ(out, "<" + c.stdout_text) << c.name;
    EXPECT_EQ(err, ">" + c.stderr_text) << c.name;
    EXPECT_EQ(state->finished, c.finished) << c.name;
    EXPECT_EQ(state->exit_code, c.exit_code) << c.name;
  }
}

std::string repeated(const std::string& text, int times) {
  std::string repeated;
  for (int i = 0; i < times; ++i) repeated += text;
  return repeated;
}

// Long chunks are decoded from the answer's text directly, the parser
// stepping over them; what they give must be what their text decodes to.
TEST(ResponseTest, LongChunks) {
  const std::string run = repeated("YWJj", 40);  // "abc" 40 times
  struct Case {
    const char* name;
    std::string inside;  // of the ReceiveResponse
    // The texts of the stdout and the stderr chunks, references resolved.
    std::vector<std::string> stdout_texts, stderr_texts;
  } cases[] = {
      {"stdout and stderr",
       chunk("stderr", run.c_str()) + chunk("stdout", (run + "YQ==").c_str()),
       {run + "YQ=="},
       {run}},
      {"many chunks",
       repeated(chunk("stdout", run.c_str()) + chunk("stdout", "YQ=="), 3),
       {run, "YQ==", run, "YQ==", run, "YQ=="},
       {}},
      {"line ends and references inside",
       chunk("stdout", (run + "\r\n" + run + "&#89;WJj" + run + "\n").c_str()),
       {run + "\r\n" + run + "YWJj" + run + "\n"},
       {}},
      {"padding inside", chunk("stdout", (run + "YQ==" + run).c_str()), {run + "YQ==" + run}, {}},
      {"not a multiple of four", chunk("stdout", (run + "YWJ").c_str()), {run + "YWJ"}, {}},
      {"nested text",
       "<rsp:Stream Name=\"stdout\">" + run + "<rsp:Inner>" + run + "</rsp:Inner>" + run +
           "</rsp:Stream>",
       {run + run + run},
       {}},
      {"other streams and namespaces are not taken",
       "<rsp:Stream Name=\"pr\">" + run + "</rsp:Stream><Stream Name=\"stdout\">" + run +
           "</Stream>",
       {},
       {}},
  };
  for (const Case& c : cases) {
    std::string expected_out, expected_err;
    for (const std::string& text : c.stdout_texts) {
      (void)platform::base64::DecodeAppend(text, &expected_out);
    }
    for (const std::string& text : c.stderr_texts) {
      (void)platform::base64::DecodeAppend(text, &expected_err);
    }
    std::string out, err;
    auto state = ParseSlurpOutputErrResponse(receive(c.inside), &out, &err);
    ASSERT_TRUE(state.ok()) << c.name << ": " << state.message();
    EXPECT_EQ(out, expected_out) << c.name;
    EXPECT_EQ(err, expected_err) << c.name;
  }

  // An ExitCode that holds a chunk holds its text too.
  const std::string digits = repeated("0", 68) + "0007";
  std::string out, err;
  auto state = ParseSlurpOutputErrResponse(
      receive(commandState(kDone,
                           "<rsp:ExitCode>" + chunk("stdout", digits.c_str()) + "</rsp:ExitCode>")),
      &out, &err);
  ASSERT_TRUE(state.ok()) << state.message();
  EXPECT_EQ(state->exit_code, 7);
  EXPECT_EQ(out, *platform::base64::Decode(digits));

  // Nothing of an answer cut short is taken, however much was decoded.
  const std::string whole = receive(chunk("stdout", run.c_str()) + chunk("stderr", run.c_str()));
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
    std::string shell_id;
    std::string command_id;
  } cases[] = {
      {"create response",
       envelope("<x:ResourceCreated><a:Address>http://host:5985/wsman</a:Address>"
                "<a:ReferenceParameters><w:ResourceURI>http://schemas.microsoft.com/wbem/wsman/1/"
                "windows/shell/cmd</w:ResourceURI><w:SelectorSet><w:Selector Name=\"ShellId\">"
                "2D6534D0-6B12-40E3-B773-CBA26459CFA8</w:Selector></w:SelectorSet>"
                "</a:ReferenceParameters></x:ResourceCreated>"),
       "2D6534D0-6B12-40E3-B773-CBA26459CFA8", ""},
      {"surrounding white space is dropped",
       envelope("<w:SelectorSet><w:Selector Name=\"ShellId\">\n  ID 1 \t\r\n</w:Selector>"
                "</w:SelectorSet><rsp:CommandId> C 2\n</rsp:CommandId>"),
       "ID 1", "C 2"},
      {"shell element when the selector is missing",
       envelope("<rsp:Shell><rsp:ShellId> S1 </rsp:ShellId></rsp:Shell>"), "S1", ""},
      {"the selector before the shell element",
       envelope("<w:Selector Name=\"ShellId\">S0</w:Selector>"
                "<rsp:Shell><rsp:ShellId>S1</rsp:ShellId></rsp:Shell>"),
       "S0", ""},
      {"other selectors are not the shell id",
       envelope(
           "<w:Selector Name=\"Other\">X</w:Selector><w:Selector Name=\"ShellId\">S</w:Selector>"),
       "S", ""},
      {"command response",
       envelope("<rsp:CommandResponse><rsp:CommandId>772B44AF-28D7-4F3B-9A6B-A2AF1A1D2E3A"
                "</rsp:CommandId></rsp:CommandResponse>"),
       "", "772B44AF-28D7-4F3B-9A6B-A2AF1A1D2E3A"},
      {"nothing sought", envelope("<rsp:CommandResponse/>"), "", ""},
  };
  for (const Case& c : cases) {
    auto shell_id = ParseOpenShellResponse(c.response);
    ASSERT_TRUE(shell_id.ok()) << c.name << ": " << shell_id.message();
    EXPECT_EQ(*shell_id, c.shell_id) << c.name;
    auto command_id = ParseExecuteCommandResponse(c.response);
    ASSERT_TRUE(command_id.ok()) << c.name << ": " << command_id.message();
    EXPECT_EQ(*command_id, c.command_id) << c.name;
  }
}

TEST(ResponseTest, ParseErrorsStopEveryOperation) {
  // Cut just before the closing tags, after a complete stdout chunk.
  const std::string whole = receive(chunk("stdout", "YQ=="));
  const std::string truncated = whole.substr(0, whole.size() - 44);
  struct Case {
    std::string response;
    const char* error;
  } cases[] = {
      {truncated,
       "XML syntax error on line 1: Premature end of data in tag ReceiveResponse line 1"},
      {"not xml at all", "XML syntax error on line 1: Start tag expected, '<' not found"},
      {"<!DOCTYPE s [<!ENTITY e \"x\">]>" + receive(chunk("stdout", "YQ==")),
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

std::string fault(const std::string& subcode, const std::string& code, const std::string& text) {
  return envelope(
      "<s:Fault><s:Code><s:Value>s:Receiver</s:Value><s:Subcode>"
      "<s:Value>" +
      subcode +
      "</s:Value></s:Subcode></s:Code><s:Reason>"
      "<s:Text xml:lang=\"fr-FR\">" +
      text +
      "</s:Text></s:Reason><s:Detail>"
      "<f:WSManFault xmlns:f=\"http://schemas.microsoft.com/wbem/wsman/1/wsmanfault\" "
      "Code=\"" +
      code + "\"><f:Message>" + text +
      "</f:Message></f:WSManFault>"
      "</s:Detail></s:Fault>");
}

TEST(ResponseTest, OperationTimeoutFaultByCodeOrSubcode) {
  const std::string translated = "Le d\xC3\xA9lai d'attente est d\xC3\xA9pass\xC3\xA9.";
  struct Case {
    const char* name;
    std::string response;
    std::string codes;
    bool timed_out;
  } cases[] = {
      {"code and subcode", fault("w:TimedOut", "2150858793", translated),
       "Receiver TimedOut 2150858793", true},
      {"code alone", fault("w:Other", "2150858793", translated), "Receiver Other 2150858793", true},
      {"subcode alone, another prefix", fault(" wsman:TimedOut ", "1", translated),
       "Receiver TimedOut 1", true},
      {"another fault", fault("w:InternalError", "2150858751", translated),
       "Receiver InternalError 2150858751", false},
      {"not a fault", receive(""), "", false},
      {"not XML", "OperationTimeout <", "", false},
  };
  for (const Case& c : cases) {
    const std::string codes = FaultCodes(c.response);
    EXPECT_EQ(codes, c.codes) << c.name;
    EXPECT_EQ(IsOperationTimeoutFault(codes), c.timed_out) << c.name;
  }
}

TEST(ResponseTest, FaultSummaryInOneLine) {
  const std::string sender =
      envelope("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>"
               "w:InvalidSelectors</s:Value></s:Subcode></s:Code><s:Reason><s:Text>The request\n"
               "   contained  invalid selectors.</s:Text></s:Reason><s:Detail><f:WSManFault "
               "xmlns:f=\"http://schemas.microsoft.com/wbem/wsman/1/wsmanfault\" "
               "Code=\"2150858843\"><f:Message>No such shell.</f:Message></f:WSManFault>"
               "</s:Detail></s:Fault>");
  const std::string bare =
      envelope("<s:Fault><s:Code><s:Value>s:Receiver</s:Value></s:Code></s:Fault>");
  struct Case {
    const char* name;
    std::string response;
    std::string summary;
  } cases[] = {
      {"message of its own", sender,
       "s:Sender w:InvalidSelectors: The request contained invalid selectors. (WSManFault "
       "2150858843: No such shell.)"},
      {"message repeating the reason", fault("w:InternalError", "2150858751", "Failed."),
       "s:Receiver w:InternalError: Failed. (WSManFault 2150858751)"},
      {"code alone", bare, "s:Receiver"},
      {"not a fault", receive(""), ""},
      {"not XML", "<s:Fault", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FaultSummary(c.response), c.summary) << c.name;
}

TEST(ResponseTest, QueryHelpers) {
  auto doc = platform::xml::Document::Parse(
      envelope("<rsp:CommandId>A</rsp:CommandId><rsp:CommandId>B</rsp:CommandId>"));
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
