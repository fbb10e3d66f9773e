#include "remoteshell/response.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base64/base64.h"
#include "remoteshell/soap/namespaces.h"

namespace remoteshell {
namespace {

constexpr char kShellIdPath[] = "//w:Selector[@Name='ShellId']";
// Where a Create response without the selector names the shell.
constexpr char kShellElementIdPath[] = "//rsp:Shell/rsp:ShellId";
constexpr char kCommandIdPath[] = "//rsp:CommandId";
// A fault's codes, which tell what it is whatever language its text is in.
constexpr char kSubcodePath[] = "/env:Envelope/env:Body/env:Fault/env:Code/env:Subcode/env:Value";
constexpr char kFaultCodePath[] = "/env:Envelope/env:Body/env:Fault/env:Code/env:Value";
constexpr char kWsmanFaultCodePath[] = "/env:Envelope/env:Body/env:Fault//f:WSManFault/@Code";
constexpr char kReasonPath[] = "/env:Envelope/env:Body/env:Fault/env:Reason/env:Text";
constexpr char kWsmanFaultMessagePath[] =
    "/env:Envelope/env:Body/env:Fault//f:WSManFault/f:Message";

// A decimal integer with an optional sign and nothing else; 0 otherwise.
// One that does not fit in 64 bits is 1: it is surely not a success.
int64_t parseExitCode(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return 0;
  // Accumulate negatively so that the most negative value fits.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
  }
  for (char c : text) {
    int digit = c - '0';
    if (value < (kMin + digit) / 10) return 1;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return 1;
    return -value;
  }
  return value;
}

// Each thread compiles an expression once and keeps it.
const platform::xml::XPath& compiled(std::string_view xpath) {
  thread_local std::map<std::string, platform::xml::XPath, std::less<>> compiled_paths;
  auto found = compiled_paths.find(xpath);
  if (found == compiled_paths.end()) {
    auto compiled = platform::xml::XPath::Compile(xpath);
    // The expressions are constants of this file: one that does not compile
    // is a programming error.
    if (!compiled.ok()) std::abort();
    found = compiled_paths.emplace(std::string(xpath), std::move(*compiled)).first;
  }
  return found->second;
}

const platform::xml::Bindings& queryBindings() {
  thread_local const platform::xml::Bindings bindings = soap::GetAllXPathNamespaces();
  return bindings;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string trimmed(std::string text) {
  size_t begin = 0, end = text.size();
  while (begin < end && isXmlSpace(text[begin])) ++begin;
  while (end > begin && isXmlSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The first match of `path`, else of `fallback` (when given), trimmed of
// the white space that hosts put around ids.
platform::Result<std::string> parseAndFirst(std::string_view response, const char* path,
                                            const char* fallback = nullptr) {
  auto doc = platform::xml::Document::Parse(response);
  if (!doc.ok()) return doc.status();
  auto values = xPath(**doc, path);
  if (!values.ok()) return values.status();
  if (values->empty() && fallback != nullptr) {
    values = xPath(**doc, fallback);
    if (!values.ok()) return values.status();
  }
  if (values->empty()) return std::string();
  return trimmed(std::move(values->front()));
}

}  // namespace

platform::Result<std::vector<std::string>> xPath(const platform::xml::Document& node,
                                                 std::string_view xpath) {
  return node.Select(compiled(xpath), queryBindings());
}

platform::Result<std::string> first(const platform::xml::Document& node,
                                    std::string_view xpath) {
  auto values = xPath(node, xpath);
  if (!values.ok()) return values.status();
  if (values->empty()) return std::string();
  return std::move(values->front());
}

platform::Result<bool> any(const platform::xml::Document& node, std::string_view xpath) {
  auto values = xPath(node, xpath);
  if (!values.ok()) return values.status();
  return !values->empty();
}

platform::Result<std::string> ParseOpenShellResponse(std::string_view response) {
  return parseAndFirst(response, kShellIdPath, kShellElementIdPath);
}

platform::Result<std::string> ParseExecuteCommandResponse(std::string_view response) {
  return parseAndFirst(response, kCommandIdPath);
}

namespace {

constexpr std::string_view kShellNamespace = soap::kWinShellUri;
const std::string kDoneState = std::string(soap::kWinShellUri) + "/CommandState/Done";

// The values of a Receive answer, read as the parser goes: the text of each
// stdout or stderr Stream element is decoded into its sink as it comes, the
// Done state noted, and the exit code kept (that of the Done state, else the
// first one).
//
// Chunks are decoded piece by piece as the parser hands out their text, not
// copied first; long runs of base64 the decoder takes from the answer's text
// itself, before the parser reads them. Values are XPath string values: all
// the text inside an element, nested elements' included. A Stream or
// ExitCode inside another one is part of the outer value and is not taken
// again.
class ReceiveEvents : public platform::xml::EventHandler {
 public:
  ReceiveEvents(std::string* stdout_sink, std::string* stderr_sink)
      : stdout_(stdout_sink), stderr_(stderr_sink) {}

  void StartElement(std::string_view uri, std::string_view local_name,
                    const platform::xml::Attributes& attributes) override {
    ++depth_;
    std::string_view value;
    bool done = attributes.Find("State", &value) && value == kDoneState;
    finished_ = finished_ || done;
    if (depth_ >= static_cast<int>(done_at_.size())) done_at_.resize(depth_ + 16);
    done_at_[depth_] = done;
    if (uri != kShellNamespace) return;
    if (local_name == "Stream" && stream_depth_ == 0 && attributes.Find("Name", &value)) {
      platform::base64::StreamDecoder* decoder =
          value == "stdout" ? &stdout_ : value == "stderr" ? &stderr_ : nullptr;
      if (decoder != nullptr) {
        stream_depth_ = depth_;
        stream_ = decoder;
      }
    } else if (local_name == "ExitCode" && code_depth_ == 0) {
      bool of_done = done_at_[depth_ - 1];
      if ((of_done && !done_code_) || !first_code_) {
        code_depth_ = depth_;
        code_of_done_ = of_done;
        code_text_.clear();
      }
    }
  }

  void EndElement() override {
    if (depth_ == stream_depth_) {
      // An invalid chunk contributes the bytes decoded before the bad byte.
      (void)stream_->Finish();
      stream_depth_ = 0;
    }
    if (depth_ == code_depth_) {
      if (!first_code_) first_code_ = code_text_;
      if (code_of_done_ && !done_code_) done_code_ = code_text_;
      code_depth_ = 0;
    }
    --depth_;
  }

  void Text(std::string_view text) override {
    if (stream_depth_ != 0) stream_->Append(text);
    if (code_depth_ != 0) code_text_.append(text);
  }

  // A chunk's base64 text is decoded straight from the answer, unscanned
  // by the parser.
  size_t TakeRawText(std::string_view ahead) override {
    if (stream_depth_ == 0 || depth_ != stream_depth_ || code_depth_ != 0) return 0;
    return stream_->TakeQuanta(ahead);
  }

  OutputState state() const {
    OutputState state;
    state.finished = finished_;
    if (finished_) {
      const std::optional<std::string>& code = done_code_ ? done_code_ : first_code_;
      if (code) state.exit_code = parseExitCode(*code);
    }
    return state;
  }

 private:
  platform::base64::StreamDecoder stdout_;
  platform::base64::StreamDecoder stderr_;
  int depth_ = 0;             // of the element being read; the root is 1
  std::vector<bool> done_at_;  // per depth: the element holds the Done state
  bool finished_ = false;
  int stream_depth_ = 0;       // of the Stream being read, or 0
  platform::base64::StreamDecoder* stream_ = nullptr;
  int code_depth_ = 0;         // of the ExitCode being read, or 0
  bool code_of_done_ = false;
  std::string code_text_;
  std::optional<std::string> first_code_, done_code_;
};

}  // namespace

platform::Result<OutputState> ParseSlurpOutputErrResponse(std::string_view response,
                                                          std::string* stdout_buffer,
                                                          std::string* stderr_buffer) {
  size_t stdout_size = stdout_buffer->size(), stderr_size = stderr_buffer->size();
  ReceiveEvents events(stdout_buffer, stderr_buffer);
  platform::Status parsed = platform::xml::ParseEvents(response, events);
  if (!parsed.ok()) {
    // Nothing of an answer that does not parse is taken.
    stdout_buffer->resize(stdout_size);
    stderr_buffer->resize(stderr_size);
    return parsed;
  }
  return events.state();
}

bool IsOperationTimeoutFault(std::string_view codes) {
  const std::string spaced = " " + std::string(codes) + " ";
  return spaced.find(" TimedOut ") != std::string::npos ||
         spaced.find(" 2150858793 ") != std::string::npos;
}

std::string FaultSummary(std::string_view response) {
  auto doc = platform::xml::Document::Parse(response);
  if (!doc.ok()) return "";
  auto text = [&](const char* path) {
    auto value = first(**doc, path);
    if (!value.ok()) return std::string();
    // One line: every run of white space becomes one space.
    std::string line;
    for (char c : trimmed(*value)) {
      const bool space = isXmlSpace(c);
      if (space && !line.empty() && line.back() == ' ') continue;
      line += space ? ' ' : c;
    }
    return line;
  };
  const std::string code = text(kFaultCodePath);
  if (code.empty()) return "";
  std::string summary = code;
  if (std::string subcode = text(kSubcodePath); !subcode.empty()) summary += " " + subcode;
  const std::string reason = text(kReasonPath);
  if (!reason.empty()) summary += ": " + reason;
  if (std::string wsman = text(kWsmanFaultCodePath); !wsman.empty()) {
    summary += " (WSManFault " + wsman;
    const std::string message = text(kWsmanFaultMessagePath);
    if (!message.empty() && message != reason) summary += ": " + message;
    summary += ")";
  }
  return summary;
}

std::string FaultCodes(std::string_view response) {
  auto doc = platform::xml::Document::Parse(response);
  if (!doc.ok()) return "";
  std::string codes;
  for (const char* path : {kFaultCodePath, kSubcodePath, kWsmanFaultCodePath}) {
    auto value = first(**doc, path);
    if (!value.ok()) continue;
    std::string name = trimmed(*value);
    size_t colon = name.rfind(':');
    if (colon != std::string::npos) name.erase(0, colon + 1);
    if (name.empty()) continue;
    if (!codes.empty()) codes += ' ';
    codes += name;
  }
  return codes;
}

}  // namespace remoteshell
