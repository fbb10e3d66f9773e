/*
 * Builds failure values from printf-style formats and derives changed copies of them. Both Errorf
 * overloads format through formatMessage and finish in Error. The With functions copy the Status
 * and replace one field, so the original and the copy's other fields stay as they were; on an ok
 * Status they change nothing.
 */
#include "platform/status/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

std::string formatMessage(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up a va_list, so it works on a copy and leaves args for the writing pass.
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  std::string message(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  // The extra byte is for the terminator, which std::string already has room for: "42" has length
  // 2 and is written with size 3. A formatting error gives a negative length and an empty message.
  if (length > 0) std::vsnprintf(message.data(), message.size() + 1, format, args);
  return message;
}

}  // namespace

Status Status::Errorf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  return Error(ErrorKind::kOther, std::move(message));
}

Status Status::Errorf(ErrorKind kind, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string message = formatMessage(format, args);
  va_end(args);
  return Error(kind, std::move(message));
}

Status Status::WithMessage(std::string message) const {
  if (ok()) return *this;
  Status copy = *this;
  copy.message_ = std::move(message);
  return copy;
}

Status Status::WithCode(int code) const {
  if (ok()) return *this;
  Status copy = *this;
  copy.code_ = code;
  return copy;
}

Status Status::WithPayload(std::shared_ptr<const StatusPayload> payload) const {
  if (ok()) return *this;
  Status copy = *this;
  copy.payload_ = std::move(payload);
  return copy;
}

Status Status::WithDetail(std::string detail) const {
  if (ok()) return *this;
  Status copy = *this;
  copy.detail_ = std::move(detail);
  return copy;
}

namespace internal {

void ValueOfFailedResult(const Status& status) {
  std::fprintf(stderr, "value of a failed Result: %s\n", status.message().c_str());
  std::abort();
}

}  // namespace internal

std::string ErrorDescription(int errno_value) {
  std::string text = std::strerror(errno_value);
  // Only ASCII capitals change, whatever the locale.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  return text;
}

}  // namespace platform
