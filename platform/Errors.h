#pragma once
// The one error type of the system. A failure anywhere raises an EError carrying the
// system's own message; the handler of the event that caused it ends there and the
// event loop shows the message in the error box (ErrorBox.h).

#include <stdexcept>
#include <string>

class EError : public std::runtime_error {
 public:
  // The message is kept whole: a quoted token may hold any byte, NUL included, which
  // what() (a C string) would cut short.
  explicit EError(const std::string& message) : std::runtime_error(message), message_(message) {}
  const std::string& Message() const { return message_; }

 private:
  std::string message_;
};

// An input/output failure with its run-time error code (2 = file not found, ...).
class EInOutError : public EError {
 public:
  EInOutError(int code, const std::string& message) : EError(message), ErrorCode(code) {}
  int ErrorCode;
};
