#include "textfsm/matcher.h"
#include <re2/re2.h>
#include <re2/set.h>
#include "textfsm/textfsm.h"
namespace textfsm {
struct StateMatcher::SetHolder { std::unique_ptr<re2::RE2::Set> set; };
StateMatcher::StateMatcher() = default;
StateMatcher::~StateMatcher() = default;
platform::Status StateMatcher::Compile(const TextFSMState&, std::map<std::string, TextFSMValue>&) { return platform::Status::Error("unimplemented"); }
void StateMatcher::Candidates(std::string_view, std::vector<int>*) const {}
}  // namespace textfsm
