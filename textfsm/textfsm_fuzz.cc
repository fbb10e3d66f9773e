// Compiles a template and runs it over an input. The fuzzer's data is the
// template text, a NUL byte, and the input text (all template when there is
// no NUL). Any template and any input must end in records or an error value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "textfsm/parsetext.h"
#include "textfsm/textfsm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const size_t nul = all.find('\0');
  const std::string_view tmpl = all.substr(0, nul);
  const std::string_view input = nul == std::string_view::npos ? "" : all.substr(nul + 1);
  textfsm::TextFSM fsm;
  if (!fsm.ParseString(tmpl).ok()) return 0;
  textfsm::ParserOutput output;
  (void)output.ParseTextString(input, fsm, true);
  return 0;
}
