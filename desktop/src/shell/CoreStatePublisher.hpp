#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "lib/ThreadChecker.hpp"
#include "shell/BridgeCall.hpp"
#include "shell/CoreState.hpp"

namespace nerix::desktop {

class EventBus;

// Tells the pages what the client core is doing: every change is emitted as
// "desktop:core-state" with {"state", "text"}. A page that subscribes later emits
// "desktop:core-state-request" and hears the current state again.
class CoreStatePublisher : public CallbackTarget,
                           public std::enable_shared_from_this<CoreStatePublisher> {
 public:
  static constexpr std::string_view STATE_EVENT = "desktop:core-state";
  static constexpr std::string_view REQUEST_EVENT = "desktop:core-state-request";

  // `post` runs work on the shell's loop: a request is answered there, because emitting from
  // inside the bus's delivery of the request would wait on the bus itself.
  static std::shared_ptr<CoreStatePublisher> create(
      EventBus& events, std::function<void(std::function<void()>)> post);
  ~CoreStatePublisher() override;

  // Stops answering requests (the core it reported on is gone).
  void detach();
  // Records `state` and emits it when it differs from the current one. Any thread.
  void publish(const CoreState& state);
  CoreState current() const;

  std::string owner() const override { return "core-state"; }
  void deliver(std::uint64_t handlerId, boost::json::object message) override;

 private:
  CoreStatePublisher(EventBus& events, std::function<void(std::function<void()>)> post);
  void emitCurrent();

  EventBus& events_;
  std::function<void(std::function<void()>)> post_;
  // The shell's thread, where requests are answered (the publisher is made there).
  ThreadChecker shellThread_;
  mutable std::mutex mutex_;
  CoreState current_;
  std::uint64_t requestListener_ = 0;
};

}  // namespace nerix::desktop
