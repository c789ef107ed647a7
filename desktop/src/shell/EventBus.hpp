#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "shell/BridgeCall.hpp"

namespace nerix::desktop {

// The listeners of the shell's events. Every listener of an event receives
// {"event", "id", "payload"}; emitting is allowed from any thread and each listener gets a
// given event's messages in emission order.
class EventBus {
 public:
  // Returns the listener's id (never 0).
  std::uint64_t listen(std::string event, std::shared_ptr<CallbackTarget> target,
                       std::uint64_t handlerId);
  // False when no such listener exists.
  bool unlisten(std::string_view event, std::uint64_t id);
  // Ends every listener of `owner` (a page that navigated away).
  void removeOwner(std::string_view owner);
  void emit(std::string_view event, const boost::json::value& payload);
  std::size_t listenerCount(std::string_view event) const;

 private:
  struct Listener {
    std::uint64_t id;
    std::string event;
    std::string owner;
    std::shared_ptr<CallbackTarget> target;
    std::uint64_t handlerId;
  };
  mutable std::mutex mutex_;
  // Held while delivering, so that two emissions reach each listener in emission order.
  std::mutex emitMutex_;
  std::vector<Listener> listeners_;
  std::uint64_t nextId_ = 1;
};

}  // namespace nerix::desktop
