/*
 * Registers the four relationship routes on a shared route list and answers them by reading the
 * model and changing it through the editor.
 */
#pragma once

#include <vector>

#include "ApiRoute.hpp"
#include "InstanceModel.hpp"
#include "ModelEditor.hpp"

namespace nerix::instance {

// The caller's friends, friend requests and blocked users.
class RelationshipRoutes {
 public:
  RelationshipRoutes(InstanceModel& model, ModelEditor& editor);

  void addTo(std::vector<ApiRoute>& routes);

 private:
  ApiResponse list(const ApiCall& call);
  ApiResponse requestByName(const ApiCall& call);
  ApiResponse relate(const ApiCall& call);
  ApiResponse remove(const ApiCall& call);

  InstanceModel& model_;
  ModelEditor& editor_;
};

}  // namespace nerix::instance
