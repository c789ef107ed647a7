#pragma once

#include <optional>
#include <string>

namespace nerix {

// One answer of the IP-authorisation poll: `completed` with the new session once approved.
struct IpAuthorizationPollResult {
  bool completed = false;
  std::optional<std::string> token;
  std::optional<std::string> userId;
};

}  // namespace nerix
