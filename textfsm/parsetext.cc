#include "textfsm/parsetext.h"
namespace textfsm {
platform::Status ParserOutput::ParseTextString(std::string_view, TextFSM&, bool) { return platform::Status::Error("unimplemented"); }
platform::Status ParserOutput::ParseTextReader(int, TextFSM&, bool) { return platform::Status::Error("unimplemented"); }
platform::Status ParserOutput::ParseTextScanner(platform::LineReader&, TextFSM&, bool) { return platform::Status::Error("unimplemented"); }
}  // namespace textfsm
