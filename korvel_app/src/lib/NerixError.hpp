#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace nerix {

// The client's errors. Each failure the client tells apart has a type of its own, caught by
// type; `name()` is the failure's name as logs and messages show it ("AbortError",
// "TimeoutError", "HTTPResponseError", …).
class NerixError : public std::runtime_error {
 public:
  const std::string& name() const { return name_; }

 protected:
  NerixError(std::string name, const std::string& message)
      : std::runtime_error(message), name_(std::move(name)) {}

 private:
  std::string name_;
};

// Declares an error type whose name is its class name.
#define NERIX_DECLARE_ERROR(Type)                                             \
  class Type : public NerixError {                                            \
   public:                                                                    \
    static constexpr std::string_view NAME = #Type;                           \
    explicit Type(const std::string& message) : NerixError(#Type, message) {} \
  }

// The operation was cancelled; shown nowhere.
NERIX_DECLARE_ERROR(AbortError);
// The operation did not finish in time.
NERIX_DECLARE_ERROR(TimeoutError);
// Local storage can't be read or written.
NERIX_DECLARE_ERROR(StorageError);
// A wire payload whose members don't have the expected types.
NERIX_DECLARE_ERROR(JsonTypeError);
// An answer or frame of the service that the client cannot use (a malformed sign-in answer, a
// gateway frame that is not an object, a compressed frame that does not decode).
NERIX_DECLARE_ERROR(ProtocolError);
// The instance cannot be used as configured: unreachable, incompatible or incomplete discovery,
// an unusable endpoint.
NERIX_DECLARE_ERROR(ConfigurationError);
// An argument the caller gave is not acceptable (a malformed URL, a date that does not exist).
NERIX_DECLARE_ERROR(ValidationError);
// Something the operation needs is not there (an account, its data).
NERIX_DECLARE_ERROR(NotFoundError);
// The operation is not possible in the current state.
NERIX_DECLARE_ERROR(InvalidStateError);
// A value cannot be stored as it is.
NERIX_DECLARE_ERROR(DataCloneError);
// The request could not reach the service or its answer could not be read.
NERIX_DECLARE_ERROR(NetworkError);
// The platform does not offer the feature.
NERIX_DECLARE_ERROR(NotSupportedError);
// The user or the platform refused the operation.
NERIX_DECLARE_ERROR(NotAllowedError);
// A cryptographic operation failed.
NERIX_DECLARE_ERROR(CryptoError);
// An update could not be applied.
NERIX_DECLARE_ERROR(UpdateError);

#undef NERIX_DECLARE_ERROR

}  // namespace nerix
