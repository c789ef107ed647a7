#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace nerix {

// An error that carries the name callers and logs use to tell failures apart ("AbortError",
// "TimeoutError", "HTTPResponseError", …) beside its message.
class NerixError : public std::runtime_error {
 public:
  NerixError(std::string name, const std::string& message)
      : std::runtime_error(message), name_(std::move(name)) {}

  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

inline constexpr std::string_view ABORT_ERROR = "AbortError";
inline constexpr std::string_view TIMEOUT_ERROR = "TimeoutError";

// Raised when local storage can't be read or written.
class StorageError : public NerixError {
 public:
  explicit StorageError(const std::string& message) : NerixError("StorageError", message) {}
};

// A wire payload whose members don't have the expected types.
class JsonTypeError : public NerixError {
 public:
  explicit JsonTypeError(const std::string& message) : NerixError("JsonTypeError", message) {}
};

}  // namespace nerix
