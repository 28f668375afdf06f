// Basic run-time services shared by every layer: the root exception class and
// small string helpers.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vellumo {

// Root of every exception the system raises itself. The message is the text a
// user sees (in the log window or a dialog), so it is kept exactly as given.
class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }

 protected:
  std::string FMessage;
};

// Raised by the platform streams when a read, write or seek fails.
class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

class EFOpenError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EFCreateError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

class EReadError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};

// Raised when text is not a valid number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vellumo
