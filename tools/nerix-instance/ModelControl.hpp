#pragma once

#include <boost/json/object.hpp>

#include "ApiExchange.hpp"
#include "ModelEditor.hpp"

namespace nerix::instance {

// POST /_control/model: one scripted change of the model, made as the REST routes make it (and
// dispatched alike) but without anyone's permissions in the way. The body is one action object;
// see the README for the actions and their members.
class ModelControl {
 public:
  explicit ModelControl(ModelEditor& editor);

  [[nodiscard]] ApiResponse handle(const ApiRequest& request);

 private:
  ApiResponse act(const boost::json::object& action);

  ModelEditor& editor_;
};

}  // namespace nerix::instance
