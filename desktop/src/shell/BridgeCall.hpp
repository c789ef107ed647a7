#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "shell/CallerContext.hpp"

namespace nerix::desktop {

// Where the event messages of a caller's listeners go: a page's callbacks in its window, or the
// client core's callbacks inside the process.
class CallbackTarget {
 public:
  virtual ~CallbackTarget() = default;
  // Who owns the listeners; a page's listeners end when it navigates away.
  virtual std::string owner() const = 0;
  // Delivers `message` ({"event", "id", "payload"}) to the callback `handlerId`. Any thread.
  virtual void deliver(std::uint64_t handlerId, boost::json::object message) = 0;
};

// One command call through the bridge.
struct BridgeCall {
  std::string command;
  boost::json::object args;
  CallerContext caller;
  std::shared_ptr<CallbackTarget> callbacks;
};

// The answer to a call: fulfilled with a JSON result or rejected with an error value (a text
// for the shell's own commands).
struct CallResult {
  bool ok = true;
  boost::json::value value;

  static CallResult fulfilled(boost::json::value result) { return {true, std::move(result)}; }
  static CallResult rejected(std::string error) { return {false, boost::json::value(error)}; }
};

using Reply = std::function<void(CallResult)>;

}  // namespace nerix::desktop
