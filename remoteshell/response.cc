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
constexpr char kCommandIdPath[] = "//rsp:CommandId";
constexpr char kStdoutPath[] = "//rsp:Stream[@Name='stdout']";
constexpr char kStderrPath[] = "//rsp:Stream[@Name='stderr']";
constexpr char kDonePath[] =
    "//*[@State='http://schemas.microsoft.com/wbem/wsman/1/windows/shell/CommandState/Done']";
constexpr char kExitCodePath[] = "//rsp:ExitCode";

// A decimal integer with an optional sign and nothing else; 0 otherwise,
// and 0 when it does not fit in 64 bits.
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
    int digit = c - '0';
    if (value < (kMin + digit) / 10) return 0;
    value = value * 10 - digit;
  }
  if (!negative) {
    if (value == kMin) return 0;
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

platform::Result<std::string> ParseAndFirst(std::string_view response, const char* path) {
  auto doc = platform::xml::Document::Parse(response);
  if (!doc.ok()) return doc.status();
  return first(**doc, path);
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
  return ParseAndFirst(response, kShellIdPath);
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
    auto code = first(**doc, kExitCodePath);
    if (code.ok()) state.exitCode = ParseExitCode(*code);
  }
  return state;
}

}  // namespace remoteshell
