#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// Handing a session from a browser to the desktop client with a short one-time code, and the
// single sign-on routes (refused: no identity provider is configured).
class HandoffRoutes {
 public:
  static constexpr auto kCodeLifetime = std::chrono::minutes(10);
  static constexpr std::size_t kCodeLength = 8;

  explicit HandoffRoutes(InstanceModel& model);

  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse initiate(const ApiCall& call);
  ApiResponse complete(const ApiCall& call);
  ApiResponse status(const ApiCall& call);
  ApiResponse ssoNotConfigured(const ApiCall& call);

  struct Handoff {
    InstanceClock::TimePoint expiresAt{};
    // Set by the browser; held in memory until the desktop client has read it once.
    std::optional<std::string> token;
    Snowflake userId = 0;
    bool collected = false;
  };

  InstanceModel& model_;
  std::unordered_map<std::string, Handoff> handoffs_;  // by SHA-256 of the code
};

}  // namespace nerix::instance
