#include "textfsm/value.h"
namespace textfsm {
platform::Status TextFSMValue::Parse(std::string_view, int) { return platform::Status::Error("unimplemented"); }
bool TextFSMValue::HasOption(std::string_view) const { return false; }
ValueKind TextFSMValue::Kind() const { return ValueKind::kText; }
void TextFSMValue::processScalarValue(std::string_view) {}
void TextFSMValue::processMapValue(const std::vector<std::string_view>&) {}
ON_RECORD_TYPE TextFSMValue::onAppendRecord() const { return ON_RECORD_TYPE::CONTINUE; }
ValueData TextFSMValue::getFinalValue() const { return std::string(); }
bool TextFSMValue::isEmptyValue(const std::optional<ValueData>&) { return true; }
bool TextFSMValue::isEmptyValue(const ValueData&) { return true; }
void TextFSMValue::clearValue(bool) {}
}  // namespace textfsm
