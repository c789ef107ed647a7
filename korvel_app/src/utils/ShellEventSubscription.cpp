/*
 * Subscribes a handler to a named shell event over the bridge and returns the function that ends
 * the subscription. A shared Subscription record links three paths. The registered callback posts
 * each event to the subscriber's executor. The answer to the listen call stores the event id, or
 * removes the listener at once if disposal came first. The returned disposer marks the record and
 * removes the listener once its id is known. Every read and write of the record happens on the
 * executor's thread, so the record needs no lock.
 */
#include "utils/ShellEventSubscription.hpp"

#include <boost/asio/post.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>

#include "lib/Logger.hpp"
#include "lib/NativeBridge.hpp"
#include "lib/ThreadChecker.hpp"

namespace nerix {

namespace {
void ignoreAnswer(bool, boost::json::value) {}
}  // namespace

std::function<void()> subscribeToShellEvent(
    std::shared_ptr<NativeBridge> bridge, boost::asio::any_io_executor executor, std::string event,
    std::function<void(boost::json::value payload)> handler) {
  // Made, read and changed on the subscriber's thread only (`executor`'s).
  struct Subscription {
    ThreadChecker thread;
    bool disposed = false;
    std::optional<std::uint64_t> eventId;
    std::uint64_t handler = 0;
  };
  auto state = std::make_shared<Subscription>();
  // Shared by the late listen answer and the disposer, because both the listener's id and the
  // callback's id must be released together.
  auto unlisten = [bridge, event](std::uint64_t eventId, std::uint64_t handlerId) {
    boost::json::object args;
    args["event"] = event;
    args["eventId"] = eventId;
    bridge->invoke("plugin:event|unlisten", std::move(args), ignoreAnswer);
    bridge->unregisterCallback(handlerId);
  };
  // Registered before listening, because the listen arguments carry this callback's id.
  state->handler = bridge->transformCallback(
      [state, executor, handler = std::move(handler)](boost::json::object message) {
        // Delivered on the shell's thread (or the task pool's); handled on the subscriber's.
        boost::asio::post(executor, [state, handler, message = std::move(message)] {
          NERIX_ASSERT_ON_THREAD(state->thread.isCurrent());
          // Events that were already queued on the executor when disposal ran still arrive here;
          // this check drops them.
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
                     NERIX_ASSERT_ON_THREAD(state->thread.isCurrent());
                     // After a failed or non-numeric answer no id is stored, so the disposer has
                     // no listener to remove.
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
  // A second call does nothing. Before the listen answer arrives, this only sets the flag, and the
  // answer's handler does the removal.
  return [state, unlisten] {
    NERIX_ASSERT_ON_THREAD(state->thread.isCurrent());
    if (state->disposed) return;
    state->disposed = true;
    if (state->eventId) unlisten(*state->eventId, state->handler);
  };
}

}  // namespace nerix
