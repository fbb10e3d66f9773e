#include "textfsm/rule.h"
namespace textfsm {
platform::Status TextFSMRule::Parse(std::string_view, int, const std::map<std::string, std::string>*) { return platform::Status::Error("unimplemented"); }
}  // namespace textfsm
