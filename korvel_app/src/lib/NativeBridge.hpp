#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <string>

namespace nerix {

// The desktop shell's bridge as the client core sees it: the command call and the page's
// callbacks, the same object a page reaches as `__SHELL_INTERNALS__`. Only `NativeUtils` uses
// it. Present only inside the shell.
class NativeBridge {
 public:
  // The answer of a command: fulfilled (`ok`) with the result or rejected with the error value.
  // Called on any thread.
  using Reply = std::function<void(bool ok, boost::json::value value)>;
  // A registered callback; receives event messages {"event", "id", "payload"} on any thread.
  using Callback = std::function<void(boost::json::object message)>;

  virtual ~NativeBridge() = default;
  virtual void invoke(std::string command, boost::json::object args, Reply reply) = 0;
  // Registers a callback for "plugin:event|listen"; returns its handler id.
  virtual std::uint64_t transformCallback(Callback callback) = 0;
  virtual void unregisterCallback(std::uint64_t id) = 0;
  // The operating-system facts the shell provides without a call ("platform", "arch", …).
  virtual boost::json::object osFacts() const = 0;
};

}  // namespace nerix
