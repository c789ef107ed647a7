#pragma once

#include <string>

#include "ApiExchange.hpp"
#include "FaultTable.hpp"
#include "Gateway.hpp"
#include "InstanceModel.hpp"
#include "MediaRoutes.hpp"
#include "ModelControl.hpp"
#include "ModelEditor.hpp"
#include "Outbox.hpp"
#include "RequestLog.hpp"
#include "Router.hpp"
#include "UpdateRoutes.hpp"

namespace nerix::instance {

// Everything the server does with one request, apart from moving bytes: the control surface
// under "/_control/", the scripted faults, the request log, the public routes and the gateway's
// logic.
class Instance {
 public:
  Instance(InstanceModel model, std::string origin, bool tls, const UpdateFiles& updates = {});
  // The model's listener points back at this object.
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Decides how to treat a request. A plan without a response means: answer with `answer()`,
  // called only after the plan's delay so a delayed request is processed when it is answered.
  [[nodiscard]] Reply plan(const ApiRequest& request);
  [[nodiscard]] ApiResponse answer(const ApiRequest& request);
  // Time-driven work: scheduled messages whose time came are sent. Run every second, on every
  // request and when the clock is moved.
  void tick();

  FaultTable& faults() { return faults_; }
  Gateway& gateway() { return gateway_; }

 private:
  ApiResponse control(const ApiRequest& request);
  ApiResponse controlTotp(const ApiRequest& request) const;
  ApiResponse controlClock(const ApiRequest& request);

  // Declared in the order they need each other.
  InstanceModel model_;
  Outbox outbox_;
  Gateway gateway_{model_};
  ModelEditor editor_{model_, gateway_};
  ModelControl modelControl_{editor_};
  Router router_;
  UpdateRoutes updates_;
  MediaRoutes media_;
  FaultTable faults_;
  RequestLog log_;
};

}  // namespace nerix::instance
