#include "remoteshell/response.h"

#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include "platform/base64/base64.h"
#include "remoteshell/soap/namespaces.h"

namespace remoteshell {
namespace {

constexpr char kShellIdPath[] = "//w:Selector[@Name='ShellId']";
// Where a Create response without the selector names the shell.
constexpr char kShellElementIdPath[] = "//rsp:Shell/rsp:ShellId";
constexpr char kCommandIdPath[] = "//rsp:CommandId";
constexpr char kStdoutPath[] = "//rsp:Stream[@Name='stdout']";
constexpr char kStderrPath[] = "//rsp:Stream[@Name='stderr']";
constexpr char kDonePath[] =
    "//*[@State='http://schemas.microsoft.com/wbem/wsman/1/windows/shell/CommandState/Done']";
constexpr char kExitCodePath[] = "//rsp:ExitCode";
// An answer may report the states of several commands; the exit code is
// the one of the Done state.
constexpr char kDoneExitCodePath[] =
    "//*[@State='http://schemas.microsoft.com/wbem/wsman/1/windows/shell/CommandState/Done']"
    "/rsp:ExitCode";
// The time-out fault, known by its WS-Management fault code or its subcode,
// whatever language its text is in.
constexpr char kTimedOutCodePath[] = "//f:WSManFault[@Code='2150858793']";
constexpr char kSubcodePath[] = "/env:Envelope/env:Body/env:Fault/env:Code/env:Subcode/env:Value";

// A decimal integer with an optional sign and nothing else; 0 otherwise.
// One that does not fit in 64 bits is 1: it is surely not a success.
int64_t ParseExitCode(std::string_view text) {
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
const platform::xml::XPath& Compiled(std::string_view xpath) {
  thread_local std::map<std::string, platform::xml::XPath, std::less<>> compiledPaths;
  auto found = compiledPaths.find(xpath);
  if (found == compiledPaths.end()) {
    auto compiled = platform::xml::XPath::Compile(xpath);
    // The expressions are constants of this file: one that does not compile
    // is a programming error.
    if (!compiled.ok()) std::abort();
    found = compiledPaths.emplace(std::string(xpath), std::move(*compiled)).first;
  }
  return found->second;
}

const platform::xml::Bindings& QueryBindings() {
  thread_local const platform::xml::Bindings bindings = soap::GetAllXPathNamespaces();
  return bindings;
}

// The chunks are decoded where the parsed document holds them, not copied
// out first: an answer carries up to an envelope's worth of them.
void AppendChunks(const platform::xml::Document& doc, const char* path, std::string* sink) {
  (void)doc.ForEachValue(Compiled(path), QueryBindings(), [sink](std::string_view chunk) {
    // An invalid chunk contributes the bytes decoded before the bad byte.
    (void)platform::base64::DecodeAppend(chunk, sink);
  });
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Trimmed(std::string text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsXmlSpace(text[begin])) ++begin;
  while (end > begin && IsXmlSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// The first match of `path`, else of `fallback` (when given), trimmed of
// the white space that hosts put around ids.
platform::Result<std::string> ParseAndFirst(std::string_view response, const char* path,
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
  return Trimmed(std::move(values->front()));
}

}  // namespace

platform::Result<std::vector<std::string>> xPath(const platform::xml::Document& node,
                                                 std::string_view xpath) {
  return node.Select(Compiled(xpath), QueryBindings());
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
  return ParseAndFirst(response, kShellIdPath, kShellElementIdPath);
}

platform::Result<std::string> ParseExecuteCommandResponse(std::string_view response) {
  return ParseAndFirst(response, kCommandIdPath);
}

platform::Result<OutputState> ParseSlurpOutputErrResponse(std::string_view response,
                                                          std::string* stdoutBuffer,
                                                          std::string* stderrBuffer) {
  auto doc = platform::xml::Document::Parse(response);
  if (!doc.ok()) return doc.status();
  AppendChunks(**doc, kStdoutPath, stdoutBuffer);
  AppendChunks(**doc, kStderrPath, stderrBuffer);

  OutputState state;
  auto finished = any(**doc, kDonePath);
  state.finished = finished.ok() && *finished;
  if (state.finished) {
    auto code = xPath(**doc, kDoneExitCodePath);
    if (code.ok() && code->empty()) code = xPath(**doc, kExitCodePath);
    if (code.ok() && !code->empty()) state.exitCode = ParseExitCode(code->front());
  }
  return state;
}

bool IsOperationTimeoutFault(std::string_view response) {
  auto doc = platform::xml::Document::Parse(response);
  if (!doc.ok()) return false;
  auto coded = any(**doc, kTimedOutCodePath);
  if (coded.ok() && *coded) return true;
  auto subcodes = xPath(**doc, kSubcodePath);
  if (!subcodes.ok()) return false;
  for (const std::string& value : *subcodes) {
    std::string name = Trimmed(value);
    size_t colon = name.rfind(':');
    if (name.substr(colon == std::string::npos ? 0 : colon + 1) == "TimedOut") return true;
  }
  return false;
}

}  // namespace remoteshell
