#include "stores/NativeShellUpdater.hpp"

#include <boost/asio/post.hpp>

#include "lib/Logger.hpp"
#include "lib/NerixError.hpp"

namespace nerix {
namespace {

const Logger kLogger("NativeShellUpdater");

std::optional<std::string> optionalText(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

std::uint64_t handleOf(const boost::json::value& value, const char* what) {
  boost::system::error_code error;
  const auto id = value.to_number<std::uint64_t>(error);
  if (error) throw JsonTypeError(std::string(what) + " is not a handle");
  return id;
}

void ignoreAnswer(bool, boost::json::value) {}

}  // namespace

boost::asio::awaitable<ShellUpdater::DesktopInfo> NativeShellUpdater::getDesktopInfo() {
  const auto info = co_await native_.getDesktopInfo();
  if (!info) throw std::logic_error("not inside the desktop shell");
  co_return DesktopInfo{info->version, info->channel};
}

ShellUpdater::Unsubscribe NativeShellUpdater::onUpdateAvailable(
    std::function<void(boost::json::value payload)> handler) {
  struct Subscription {
    bool disposed = false;
    std::optional<std::uint64_t> eventId;
    std::uint64_t handler = 0;
  };
  auto state = std::make_shared<Subscription>();
  auto bridge = bridge_;
  auto executor = executor_;
  auto unlisten = [bridge](std::uint64_t eventId, std::uint64_t handlerId) {
    boost::json::object args;
    args["event"] = "desktop:update-available";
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
  args["event"] = "desktop:update-available";
  args["target"] = boost::json::object{{"kind", "Any"}};
  args["handler"] = state->handler;
  bridge->invoke("plugin:event|listen", std::move(args),
                 [state, executor, unlisten](bool ok, boost::json::value value) {
                   boost::asio::post(executor, [state, unlisten, ok, value] {
                     if (!ok || !value.is_number()) {
                       kLogger.warn("Failed to listen to desktop:update-available", value);
                       return;
                     }
                     const auto id = value.to_number<std::uint64_t>();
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

boost::asio::awaitable<std::optional<ShellUpdate>> NativeShellUpdater::check() {
  const auto answer = co_await native_.invoke("plugin:updater|check");
  if (answer.is_null()) co_return std::nullopt;
  if (!answer.is_object()) throw JsonTypeError("the update check answered no object");
  const auto& object = answer.as_object();
  const auto* rid = object.if_contains("rid");
  if (!rid) throw JsonTypeError("the offered update has no rid");
  ShellUpdate update;
  update.rid = handleOf(*rid, "rid");
  update.currentVersion = optionalText(object, "currentVersion").value_or("");
  update.version = optionalText(object, "version");
  update.date = optionalText(object, "date");
  update.body = optionalText(object, "body");
  if (const auto* raw = object.if_contains("rawJson")) update.rawJson = *raw;
  co_return update;
}

std::shared_ptr<void> NativeShellUpdater::progressChannel(OnEvent onEvent,
                                                          std::uint64_t& id) const {
  // Messages may arrive on any thread; they are handed on in order on the core's executor.
  id = bridge_->transformCallback(
      [executor = executor_, onEvent = std::move(onEvent)](boost::json::object message) {
        if (!onEvent) return;
        boost::asio::post(executor, [onEvent, message = std::move(message)] { onEvent(message); });
      });
  return std::shared_ptr<void>(nullptr,
                               [bridge = bridge_, id](void*) { bridge->unregisterCallback(id); });
}

boost::asio::awaitable<std::uint64_t> NativeShellUpdater::download(std::uint64_t rid,
                                                                   OnEvent onEvent) {
  std::uint64_t channel = 0;
  const auto guard = progressChannel(std::move(onEvent), channel);
  boost::json::object args;
  args["rid"] = rid;
  args["onEvent"] = channel;
  const auto answer = co_await native_.invoke("plugin:updater|download", std::move(args));
  co_return handleOf(answer, "the downloaded bytes");
}

boost::asio::awaitable<void> NativeShellUpdater::install(std::uint64_t updateRid,
                                                         std::uint64_t bytesRid) {
  boost::json::object args;
  args["updateRid"] = updateRid;
  args["bytesRid"] = bytesRid;
  co_await native_.invoke("plugin:updater|install", std::move(args));
}

boost::asio::awaitable<void> NativeShellUpdater::downloadAndInstall(std::uint64_t rid,
                                                                    OnEvent onEvent) {
  std::uint64_t channel = 0;
  const auto guard = progressChannel(std::move(onEvent), channel);
  boost::json::object args;
  args["rid"] = rid;
  args["onEvent"] = channel;
  co_await native_.invoke("plugin:updater|download_and_install", std::move(args));
}

boost::asio::awaitable<void> NativeShellUpdater::restart() {
  co_await native_.invoke("plugin:process|restart");
}

}  // namespace nerix
