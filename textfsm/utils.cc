#include "textfsm/utils.h"
namespace textfsm {
std::string_view TrimRightSpace(std::string_view str) { return str; }
std::string_view TrimSpace(std::string_view str) { return str; }
std::vector<std::string_view> SplitFields(std::string_view) { return {}; }
int FindIndex(const std::vector<std::string>&, std::string_view) { return -1; }
platform::Result<std::vector<std::string>> GetGroupNames(std::string_view) { return std::vector<std::string>{}; }
std::string RegexpErrorText(const re2::RE2&) { return ""; }
}  // namespace textfsm
