// Feeds arbitrary answers to the three response parsers. Memory stays
// bounded whatever the input (entity declarations are refused), nothing is
// printed, and on a parse error nothing is written to the sinks.
//
// It also checks the event parse against the pull parse it must match: with
// each "$" of the input made a long run of base64 (so that the parser has
// runs to stop before), a handler that takes every run it is offered gets
// the events and verdict that one taking nothing gets from the pull parse.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/xml/xml.h"
#include "remoteshell/response.h"

namespace {

class EventLog : public platform::xml::EventHandler {
 public:
  explicit EventLog(bool takes) : takes_(takes) {}
  void StartElement(std::string_view uri, std::string_view localName,
                    const platform::xml::Attributes&) override {
    log_.append("<").append(uri).append("|").append(localName).append(">");
  }
  void EndElement() override { log_ += "</>"; }
  void Text(std::string_view text) override { log_ += text; }
  size_t TakeRawText(std::string_view ahead) override {
    if (!takes_) return 0;
    size_t n = 0;
    while (n < ahead.size() && IsBase64(ahead[n])) ++n;
    log_ += ahead.substr(0, n);
    return n;
  }
  const std::string& log() const { return log_; }

 private:
  static bool IsBase64(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '/';
  }
  bool takes_;
  std::string log_;
};

void CheckAgainstPullParse(std::string_view input) {
  std::string text;
  for (char c : input) {
    if (c == '$') {
      text += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAx";
    } else {
      text += c;
    }
  }
  EventLog pushed(true), pulled(false);
  platform::Status pushedStatus = platform::xml::ParseEvents(text, pushed);
  platform::Status pulledStatus = platform::xml::internal::PullParseEvents(text, pulled);
  if (pushedStatus.ok() != pulledStatus.ok()) std::abort();
  if (pushedStatus.message() != pulledStatus.message()) std::abort();
  if (pushedStatus.ok() && pushed.log() != pulled.log()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)remoteshell::ParseOpenShellResponse(text);
  (void)remoteshell::ParseExecuteCommandResponse(text);
  std::string out, err;
  auto state = remoteshell::ParseSlurpOutputErrResponse(text, &out, &err);
  if (!state.ok() && (!out.empty() || !err.empty())) std::abort();
  if (state.ok() && !state->finished && state->exit_code != 0) std::abort();
  CheckAgainstPullParse(text);
  return 0;
}
