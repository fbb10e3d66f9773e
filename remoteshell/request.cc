#include "remoteshell/request.h"

#include <openssl/rand.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "platform/base64/base64.h"
#include "platform/utf8/utf8.h"
#include "remoteshell/http_timeout.h"
#include "remoteshell/soap/namespaces.h"

namespace remoteshell {
namespace {

constexpr char kAnonymousReplyTo[] =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
constexpr char kActionCreate[] = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Create";
constexpr char kActionDelete[] = "http://schemas.xmlsoap.org/ws/2004/09/transfer/Delete";
// Named under the shell namespace.
const std::string kActionCommand = std::string(soap::kWinShellUri) + "/Command";
const std::string kActionReceive = std::string(soap::kWinShellUri) + "/Receive";
const std::string kActionSend = std::string(soap::kWinShellUri) + "/Send";
const std::string kActionSignal = std::string(soap::kWinShellUri) + "/Signal";
const std::string kResourceURICmd = std::string(soap::kWinShellUri) + "/cmd";
const std::string kSignalTerminate = std::string(soap::kWinShellUri) + "/signal/terminate";

const Parameters& resolve(const Parameters* params) {
  return params != nullptr ? *params : DefaultParameters();
}

}  // namespace

platform::Status CheckXmlText(std::string_view text, std::string_view what) {
  const std::string subject(what);
  for (size_t pos = 0; pos < text.size();) {
    platform::utf8::Rune rune = platform::utf8::DecodeRune(text, pos);
    char32_t c = rune.code_point;
    if (c == platform::utf8::kReplacement && rune.length == 1) {
      return platform::Status::Errorf("invalid %s: byte 0x%02X at offset %zu is not UTF-8",
                                      subject.c_str(), static_cast<unsigned char>(text[pos]),
                                      pos);
    }
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF) {
      return platform::Status::Errorf(
          "invalid %s: character U+%04X at offset %zu cannot be sent in XML", subject.c_str(),
          static_cast<unsigned>(c), pos);
    }
    pos += rune.length;
  }
  return platform::OkStatus();
}

platform::Status CheckCommandLine(std::string_view text) {
  return CheckXmlText(text, "command line");
}

namespace {

// A CDATA section holding `text` unchanged: each "]]>" inside it ends one
// section after "]]" and starts the next with ">".
std::string cData(std::string_view text) {
  std::string out = "<![CDATA[";
  out.reserve(text.size() + 12);
  size_t start = 0;
  for (size_t pos; (pos = text.find("]]>", start)) != std::string_view::npos; start = pos + 3) {
    out.append(text.substr(start, pos - start));
    out.append("]]]]><![CDATA[>");
  }
  out.append(text.substr(start));
  out.append("]]>");
  return out;
}

// `text` as XML character data, or with `attribute` as an attribute value
// in double quotes: the markup characters become references. (The white
// space a reader would normalise the serialiser writes as references.)
std::string escapeXml(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += attribute ? "&quot;" : "\""; break;
      default: out += c;
    }
  }
  return out;
}

// Steps shared by every builder: the common header, the request's own
// header values, and the header block ahead of the body.
std::unique_ptr<soap::SoapMessage> begin(std::string_view uri, const Parameters* params,
                                         std::string action, std::string_view shell_id) {
  auto message = soap::NewMessage();
  soap::SoapHeader& header = defaultHeaders(message.get(), uri, resolve(params));
  header.Action(std::move(action)).ShellId(std::string(shell_id)).ResourceURI(kResourceURICmd);
  return message;
}

}  // namespace

std::string genUUID() {
  // A call of RAND_bytes costs about as much as building the rest of a small
  // request, so each thread draws the random bytes of 64 ids at a time.
  thread_local uint8_t pool[16 * 64];
  // Starting at the pool size makes the first call in each thread fill the pool before reading
  // from it.
  thread_local size_t used = sizeof pool;
  // The equality test works because the pool size is a multiple of 16, so used lands exactly on
  // the end. A pool of another size would be read past its end.
  if (used == sizeof pool) {
    // Going on after a failure would hand out ids made from unfilled or already used bytes.
    if (RAND_bytes(pool, sizeof pool) != 1) std::abort();
    used = 0;
  }
  uint8_t bytes[16];
  std::memcpy(bytes, pool + used, sizeof bytes);
  used += sizeof bytes;
  // The masks overwrite 6 of the 128 random bits: here 0xff becomes 0x4f, and in byte 8 0xff
  // becomes 0xbf and 0x00 becomes 0x80. The fourth group therefore starts with 8, 9, a or b.
  bytes[6] = (bytes[6] & 0x0f) | 0x40;  // version 4
  bytes[8] = (bytes[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "uuid:";
  out.reserve(5 + 36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 digits: 32 digits and 4 dashes,
    // 41 characters with the prefix.
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0x0f]);
  }
  return out;
}

soap::SoapHeader& defaultHeaders(soap::SoapMessage* message, std::string_view url,
                                 const Parameters& params) {
  // The order of these calls is not the order in the text: the expected messages in
  // request_test.cc show the timeout ahead of the MessageID.
  return message->Header()
      .To(std::string(url))
      .ReplyTo(kAnonymousReplyTo)
      .MaxEnvelopeSize(params.EnvelopeSize)
      .Id(genUUID())
      .Locale(params.Locale)
      .Timeout(params.Timeout);
}

std::unique_ptr<soap::SoapMessage> NewOpenShellRequest(std::string_view uri,
                                                       const Parameters* params) {
  const ShellSettings& settings = resolve(params).shell;
  auto message = begin(uri, params, kActionCreate, "");
  message->Header()
      .AddOption({"WINRS_NOPROFILE", "FALSE"})
      .AddOption({"WINRS_CODEPAGE", std::to_string(settings.codepage)})
      .Build();
  dom::Element* shell = message->CreateBodyElement("Shell", soap::DOM_NS_WIN_SHELL);
  if (!settings.environment.empty()) {
    dom::Element* environment =
        message->CreateElement(shell, "Environment", soap::DOM_NS_WIN_SHELL);
    for (const EnvironmentVariable& variable : settings.environment) {
      message->CreateElement(environment, "Variable", soap::DOM_NS_WIN_SHELL)
          ->SetAttr("Name", escapeXml(variable.name, true))
          ->SetContent(escapeXml(variable.value, false));
    }
  }
  if (!settings.working_directory.empty()) {
    message->CreateElement(shell, "WorkingDirectory", soap::DOM_NS_WIN_SHELL)
        ->SetContent(escapeXml(settings.working_directory, false));
  }
  message->CreateElement(shell, "InputStreams", soap::DOM_NS_WIN_SHELL)->SetContent("stdin");
  message->CreateElement(shell, "OutputStreams", soap::DOM_NS_WIN_SHELL)
      ->SetContent("stdout stderr");
  return message;
}

std::unique_ptr<soap::SoapMessage> NewDeleteShellRequest(std::string_view uri,
                                                         std::string_view shell_id,
                                                         const Parameters* params) {
  auto message = begin(uri, params, kActionDelete, shell_id);
  message->Header().Build();
  message->NewBody();
  message->SetTimeLimit(kDeleteTimeLimit);
  return message;
}

std::unique_ptr<soap::SoapMessage> NewExecuteCommandRequest(
    std::string_view uri, std::string_view shell_id, std::string_view command,
    const std::vector<std::string>& arguments, const Parameters* params) {
  auto message = begin(uri, params, kActionCommand, shell_id);
  message->Header()
      .AddOption({"WINRS_CONSOLEMODE_STDIN", "TRUE"})
      .AddOption({"WINRS_SKIP_CMD_SHELL", "FALSE"})
      .Build();
  dom::Element* line = message->CreateBodyElement("CommandLine", soap::DOM_NS_WIN_SHELL);
  message->CreateElement(line, "Command", soap::DOM_NS_WIN_SHELL)->SetContent(cData(command));
  for (const std::string& argument : arguments) {
    message->CreateElement(line, "Arguments", soap::DOM_NS_WIN_SHELL)->SetContent(cData(argument));
  }
  return message;
}

std::unique_ptr<soap::SoapMessage> NewGetOutputRequest(std::string_view uri,
                                                       std::string_view shell_id,
                                                       std::string_view command_id,
                                                       std::string_view streams,
                                                       const Parameters* params) {
  auto message = begin(uri, params, kActionReceive, shell_id);
  message->Header().Build();
  // The service holds a Receive until output is available or the operation
  // timeout expires; a timeout that does not parse adds nothing.
  message->SetHoldTime(
      ParseXsDuration(resolve(params).Timeout).value_or(std::chrono::nanoseconds(0)));
  dom::Element* receive = message->CreateBodyElement("Receive", soap::DOM_NS_WIN_SHELL);
  message->CreateElement(receive, "DesiredStream", soap::DOM_NS_WIN_SHELL)
      ->SetAttr("CommandId", std::string(command_id))
      ->SetContent(std::string(streams));
  return message;
}

std::unique_ptr<soap::SoapMessage> NewSendInputRequest(std::string_view uri,
                                                       std::string_view shell_id,
                                                       std::string_view command_id,
                                                       std::string_view input,
                                                       const Parameters* params, bool end) {
  auto message = begin(uri, params, kActionSend, shell_id);
  message->Header().Build();
  dom::Element* send = message->CreateBodyElement("Send", soap::DOM_NS_WIN_SHELL);
  dom::Element* stream = message->CreateElement(send, "Stream", soap::DOM_NS_WIN_SHELL);
  stream->SetAttr("Name", "stdin")->SetAttr("CommandId", std::string(command_id));
  if (end) stream->SetAttr("End", "true");
  stream->SetContent(platform::base64::Encode(input));
  return message;
}

std::unique_ptr<soap::SoapMessage> NewSignalRequest(std::string_view uri, std::string_view shell_id,
                                                    std::string_view command_id,
                                                    const Parameters* params) {
  auto message = begin(uri, params, kActionSignal, shell_id);
  message->Header().Build();
  dom::Element* signal = message->CreateBodyElement("Signal", soap::DOM_NS_WIN_SHELL);
  signal->SetAttr("CommandId", std::string(command_id));
  message->CreateElement(signal, "Code", soap::DOM_NS_WIN_SHELL)->SetContent(kSignalTerminate);
  return message;
}

}  // namespace remoteshell
