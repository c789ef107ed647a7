#pragma once

#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// The caller's signed-in sessions on all devices: listing them and ending some.
class SessionRoutes {
 public:
  explicit SessionRoutes(InstanceModel& model);

  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse list(const ApiCall& call);
  ApiResponse logout(const ApiCall& call);

  InstanceModel& model_;
};

}  // namespace nerix::instance
