#include "textfsm/pytemplate.h"
namespace textfsm {
platform::Result<std::string> ExecutePythonTemplate(std::string_view, const std::map<std::string, std::string>&) { return platform::Status::Error("unimplemented"); }
platform::Result<std::string> RenderTemplate(std::string_view, const std::map<std::string, std::string>&) { return platform::Status::Error("unimplemented"); }
}  // namespace textfsm
