// Status and Result: errors as values.
//
// A Status is either ok or carries one failure: its message text, for
// people, and its kind, for code. Callers that decide what to do about a
// failure (retry, exit code, hint) read the kind, never the text, so that
// rewording a message changes nothing but the message. A kind may carry a
// number (the HTTP status) and a detail text (a SOAP fault's subcode), and
// the failure may carry facts for people (StatusPayload). The ok state
// holds empty strings, so creating, copying and testing an ok
// Status allocates nothing. Result<T> holds either a T or a failed Status.
//
// Callers test at once and pass the error up unchanged, wrap it with
// inner.WithMessage(...) (which keeps its kind) or with a new Status of their
// own, or report it at the program's front end. No function of this project
// throws across a module boundary.
//
// Thread safety: plain values; distinct objects may be used from distinct
// threads, a shared one only for reading.
#ifndef PLATFORM_STATUS_STATUS_H_
#define PLATFORM_STATUS_STATUS_H_

#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace platform {

// What a failure was, as far as a caller decides on it.
enum class ErrorKind {
  kNone,            // not a failure
  kOther,           // nothing a caller tells apart
  kTimedOut,        // a wait for the peer ran past its limit
  kConnectionLost,  // the peer closed or reset the connection
  kOutOfMemory,     // an allocation failed
  kHttpStatus,      // the peer answered with an unexpected status: code()
  kSoapFault,       // the peer answered with a SOAP fault: detail() has its codes
  kAbandoned,       // this program gave up the exchange on purpose
  kConnectFailed,   // no connection to the peer: refused, unreachable, name not found
  kTlsFailed,       // the TLS handshake failed, or the peer's certificate did not verify
};

// Facts that the layer which made a failure attaches to it for whoever
// explains the failure to a person (what the peer offered, the certificate
// it showed). Each layer derives its own type; readers ask for it with
// Status::payload<T>(), which is null when the failure carries another or
// none. Immutable once attached, so copies of a Status share it.
class StatusPayload {
 public:
  virtual ~StatusPayload() = default;
};

class [[nodiscard]] Status {
 public:
  Status() = default;

  static Status Error(std::string message) { return Status(ErrorKind::kOther, std::move(message)); }
  static Status Error(ErrorKind kind, std::string message) {
    return Status(kind == ErrorKind::kNone ? ErrorKind::kOther : kind, std::move(message));
  }
  // printf-style message; %s takes a const char*.
  static Status Errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static Status Errorf(ErrorKind kind, const char* format, ...)
      __attribute__((format(printf, 2, 3)));
  static Status OutOfMemory() { return Error(ErrorKind::kOutOfMemory, "out of memory"); }

  bool ok() const { return kind_ == ErrorKind::kNone; }
  ErrorKind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  // The number the kind carries (the HTTP status of kHttpStatus); 0 if none.
  int code() const { return code_; }
  // The text the kind carries (a SOAP fault's code and subcode); empty if none.
  const std::string& detail() const { return detail_; }

  // The same failure with another message (a wrapping context), or with the
  // number or detail its kind carries. An ok Status stays ok.
  Status WithMessage(std::string message) const;
  Status WithCode(int code) const;
  Status WithDetail(std::string detail) const;
  Status WithPayload(std::shared_ptr<const StatusPayload> payload) const;

  // The facts attached as a T (or a type derived from it); null if none.
  template <typename T>
  const T* payload() const {
    return dynamic_cast<const T*>(payload_.get());
  }

  friend bool operator==(const Status&, const Status&) = default;

 private:
  Status(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  ErrorKind kind_ = ErrorKind::kNone;
  int code_ = 0;
  std::string message_;
  std::string detail_;
  std::shared_ptr<const StatusPayload> payload_;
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
  ErrorKind kind() const { return status_.kind(); }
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
