#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lib/Logger.hpp"

namespace nerix {

class GatewaySocket;

// What a dispatch handler gets besides the payload.
struct DispatchContext {
  // The whole frame the payload came from, for stores that keep it.
  std::shared_ptr<const boost::json::value> frame;
  // The current gateway socket, for handlers that must send something back.
  GatewaySocket* socket = nullptr;
  // The session id of the last READY handled in this process; READY records its own.
  std::optional<std::string>* lastReadySessionId = nullptr;
  // Called by READY once the stores are filled.
  std::function<void()> ready;
};

// The fixed table from dispatch event names to handlers. Each handler unpacks its payload and
// calls the stores that own the data in a fixed order. An event without a handler is ignored; a
// handler that throws on a malformed payload is logged and the event skipped.
class GatewayDispatcher {
 public:
  using Handler = std::function<void(const boost::json::value& payload, DispatchContext& context)>;

  explicit GatewayDispatcher(Logger logger = Logger("GatewayDispatcher"))
      : logger_(std::move(logger)) {}

  // Every event name the service dispatches.
  static bool isKnownEvent(std::string_view name);
  // Every event the service dispatches.
  static std::span<const std::string_view> eventNames();

  // Installs the handler of an event; the table is built once before the first dispatch.
  void setHandler(std::string_view name, Handler handler);
  bool hasHandler(std::string_view name) const;

  // Returns whether a handler ran to completion.
  bool dispatch(std::string_view name, const boost::json::value& payload, DispatchContext& context);

 private:
  Logger logger_;
  std::unordered_map<std::string, Handler> handlers_;
};

}  // namespace nerix
