#pragma once

#include <optional>
#include <string>

namespace nerix {

// The state of a browser login handed over with a one-time code: "completed" with the session,
// "pending", or anything else for an unknown or expired code.
struct HandoffStatus {
  std::string status;
  std::optional<std::string> token;
  std::optional<std::string> userId;
};

}  // namespace nerix
