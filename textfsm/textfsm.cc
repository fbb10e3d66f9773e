#include "textfsm/textfsm.h"
#include <re2/re2.h>
#include "textfsm/matcher.h"
namespace textfsm {
TextFSM::TextFSM() = default;
TextFSM::~TextFSM() = default;
platform::Status TextFSM::ParseString(std::string_view) { return platform::Status::Error("unimplemented"); }
platform::Status TextFSM::ParseReader(int) { return platform::Status::Error("unimplemented"); }
platform::Status TextFSM::ParseScanner(platform::LineReader&) { return platform::Status::Error("unimplemented"); }
const StateMatcher* TextFSM::Matcher(const std::string&) const { return nullptr; }
platform::Status TextFSMState::parseFSMRules(platform::LineReader&, bool*) { return platform::Status::Error("unimplemented"); }
}  // namespace textfsm
