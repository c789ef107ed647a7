#pragma once

#include <string>

#include "lib/NerixError.hpp"

namespace nerix::updater {

// A failed update step. The kind tells callers (and tests) which step refused; the message says
// why in words a log reader understands.
class UpdateError : public NerixError {
 public:
  enum class Kind {
    Settings,   // the compiled-in settings are unusable (no key, bad endpoint)
    Network,    // the endpoint or the package could not be fetched
    Status,     // the endpoint answered with a status other than 2xx
    Manifest,   // the release manifest is unreadable
    Signature,  // the package's signature is missing, malformed or does not verify
    Install,    // the package could not be put in place (the old program is left as it was)
    Handle,     // an unknown update or download handle
  };

  UpdateError(Kind kind, const std::string& message)
      : NerixError("UpdateError", message), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

}  // namespace nerix::updater
