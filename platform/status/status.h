// Status and Result: errors as values.
//
// A Status is either ok or carries the message text of one failure. The ok
// state holds an empty string, so creating, copying and testing an ok Status
// allocates nothing. Result<T> holds either a T or a failed Status.
//
// Callers test at once and pass the error up unchanged, wrap it with
// Status::Errorf("context: %s", inner.message().c_str()), or report it at the
// program's front end. No function of this project throws across a module
// boundary.
//
// Thread safety: plain values; distinct objects may be used from distinct
// threads, a shared one only for reading.
#ifndef PLATFORM_STATUS_STATUS_H_
#define PLATFORM_STATUS_STATUS_H_

#include <optional>
#include <string>
#include <utility>

namespace platform {

class [[nodiscard]] Status {
 public:
  Status() = default;

  static Status Error(std::string message) { return Status(std::move(message)); }
  // printf-style message; %s takes a const char*.
  static Status Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

  bool ok() const { return !failed_; }
  const std::string& message() const { return message_; }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  explicit Status(std::string message) : failed_(true), message_(std::move(message)) {}

  bool failed_ = false;
  std::string message_;
};

inline Status OkStatus() { return Status(); }

// The system's description of an error number, as messages quote it: first
// letter lower-cased ("no such file or directory", "broken pipe").
std::string ErrorDescription(int errno_value);

namespace internal {
// Writes "value of a failed Result: MESSAGE" to standard error and aborts.
[[noreturn]] void ValueOfFailedResult(const Status& status);
}  // namespace internal

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Status status) : status_(std::move(status)) {}  // NOLINT: must be an error

  bool ok() const { return status_.ok(); }
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }

  // The value of a Result that holds one. Asking a failed Result for its
  // value is a programming error: the program stops, naming the error.
  T& value() & { return checked(); }
  const T& value() const& { return checked(); }
  T&& value() && { return std::move(checked()); }
  T& operator*() & { return checked(); }
  const T& operator*() const& { return checked(); }
  T&& operator*() && { return std::move(checked()); }
  T* operator->() { return &checked(); }
  const T* operator->() const { return &checked(); }

 private:
  T& checked() {
    if (!value_) internal::ValueOfFailedResult(status_);
    return *value_;
  }
  const T& checked() const {
    if (!value_) internal::ValueOfFailedResult(status_);
    return *value_;
  }

  Status status_;
  std::optional<T> value_;
};

}  // namespace platform

// Returns from the enclosing function when the Status expression failed.
#define RETURN_IF_ERROR(expr)                      \
  do {                                             \
    ::platform::Status status_macro_ = (expr);     \
    if (!status_macro_.ok()) return status_macro_; \
  } while (0)

#endif  // PLATFORM_STATUS_STATUS_H_
