#include "utils/ShellEventSubscription.hpp"

#include <boost/asio/post.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>

#include "lib/Logger.hpp"
#include "lib/NativeBridge.hpp"

namespace nerix {

namespace {
void ignoreAnswer(bool, boost::json::value) {}
}  // namespace

std::function<void()> subscribeToShellEvent(
    std::shared_ptr<NativeBridge> bridge, boost::asio::any_io_executor executor, std::string event,
    std::function<void(boost::json::value payload)> handler) {
  struct Subscription {
    bool disposed = false;
    std::optional<std::uint64_t> eventId;
    std::uint64_t handler = 0;
  };
  auto state = std::make_shared<Subscription>();
  auto unlisten = [bridge, event](std::uint64_t eventId, std::uint64_t handlerId) {
    boost::json::object args;
    args["event"] = event;
    args["eventId"] = eventId;
    bridge->invoke("plugin:event|unlisten", std::move(args), ignoreAnswer);
    bridge->unregisterCallback(handlerId);
  };
  state->handler = bridge->transformCallback(
      [state, executor, handler = std::move(handler)](boost::json::object message) {
        boost::asio::post(executor, [state, handler, message = std::move(message)] {
          if (state->disposed) return;
          const auto* payload = message.if_contains("payload");
          handler(payload ? *payload : boost::json::value(nullptr));
        });
      });
  boost::json::object args;
  args["event"] = event;
  args["target"] = boost::json::object{{"kind", "Any"}};
  args["handler"] = state->handler;
  bridge->invoke("plugin:event|listen", std::move(args),
                 [state, executor, unlisten, event](bool ok, boost::json::value value) {
                   boost::asio::post(executor, [state, unlisten, event, ok, value] {
                     if (!ok || !value.is_number()) {
                       Logger("NativeUtils").warn("Failed to listen to " + event, value);
                       return;
                     }
                     const auto id = value.to_number<std::uint64_t>();
                     // Completed after disposal: removed at once, never called.
                     if (state->disposed) {
                       unlisten(id, state->handler);
                     } else {
                       state->eventId = id;
                     }
                   });
                 });
  return [state, unlisten] {
    if (state->disposed) return;
    state->disposed = true;
    if (state->eventId) unlisten(*state->eventId, state->handler);
  };
}

}  // namespace nerix
