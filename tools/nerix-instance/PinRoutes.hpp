#pragma once

#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "ModelEditor.hpp"
#include "RouteAccess.hpp"

namespace nerix::instance {

// Pinned messages: the channel's pins page by page (newest pin first), pinning and unpinning.
class PinRoutes {
 public:
  PinRoutes(InstanceModel& model, ModelEditor& editor);

  // Add these before the channel routes: the list's path looks like a message's path.
  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse pins(const ApiCall& call);
  ApiResponse pin(const ApiCall& call);
  ApiResponse unpin(const ApiCall& call);

  // The channel and message of a pin change, after the caller's right to pin was checked.
  std::pair<const Channel*, const Message*> pinTarget(const ApiCall& call) const;

  InstanceModel& model_;
  ModelEditor& editor_;
  RouteAccess access_;
};

}  // namespace nerix::instance
