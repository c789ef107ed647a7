/*
 * Implements the shell updater by invoking named native commands and converting their JSON
 * answers. `check` turns the answer into a `ShellUpdate`: null means no update, and anything else
 * must be an object with a numeric rid. `download` and `downloadAndInstall` register a bridge
 * callback before invoking and pass its id as "onEvent". That callback stays registered until the
 * coroutine ends, and it posts each progress message to the core executor. `download` returns a
 * number that is parsed the same way as a rid.
 */
#include "stores/NativeShellUpdater.hpp"

#include <boost/asio/post.hpp>

#include "lib/NerixError.hpp"
#include "utils/ShellEventSubscription.hpp"

namespace nerix {
namespace {

// A missing key and a non-string value both give nullopt, so callers cannot tell them apart; for
// example, "version": 3 reads as no version.
std::optional<std::string> optionalText(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  if (!value || !value->is_string()) return std::nullopt;
  return std::string(value->as_string());
}

// Boost.JSON's `to_number` fails for strings and for numbers not exactly representable as
// uint64_t, so "7", -1 and 7.5 all throw, while 7 passes.
std::uint64_t handleOf(const boost::json::value& value, const char* what) {
  boost::system::error_code error;
  const auto id = value.to_number<std::uint64_t>(error);
  if (error) throw JsonTypeError(std::string(what) + " is not a handle");
  return id;
}

}  // namespace

// An empty answer from the native side means the core is not running inside the shell, and that is
// treated as a programming error rather than a recoverable one.
boost::asio::awaitable<ShellUpdater::DesktopInfo> NativeShellUpdater::getDesktopInfo() {
  const auto info = co_await native_.getDesktopInfo();
  if (!info) throw std::logic_error("not inside the desktop shell");
  co_return DesktopInfo{info->version, info->channel};
}

// The event's payload reaches `handler` unparsed; the returned `Unsubscribe` is what ends the
// subscription.
ShellUpdater::Unsubscribe NativeShellUpdater::onUpdateAvailable(
    std::function<void(boost::json::value payload)> handler) {
  return subscribeToShellEvent(bridge_, executor_, "desktop:update-available", std::move(handler));
}

// Only rid is required. `currentVersion` falls back to an empty string while the other text fields
// stay optional, and `rawJson` is copied whatever its JSON type.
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

// The callback id is written into `id` before returning. The shared_ptr owns a null pointer, but
// its deleter still runs when the last copy is destroyed, and that unregisters the callback.
std::shared_ptr<void> NativeShellUpdater::progressChannel(OnEvent onEvent,
                                                          std::uint64_t& id) const {
  // Messages may arrive on any thread; they are handed on in order on the core's executor.
  id = bridge_->transformCallback(
      [executor = executor_, onEvent = std::move(onEvent)](boost::json::object message) {
        // An empty `onEvent` drops every progress message instead of posting work that would call
        // an empty function.
        if (!onEvent) return;
        // Each posted job carries its own copy of `onEvent`, so it stays callable even if the
        // guard has already unregistered the bridge callback.
        boost::asio::post(executor, [onEvent, message = std::move(message)] { onEvent(message); });
      });
  return std::shared_ptr<void>(nullptr,
                               [bridge = bridge_, id](void*) { bridge->unregisterCallback(id); });
}

boost::asio::awaitable<std::uint64_t> NativeShellUpdater::download(std::uint64_t rid,
                                                                   OnEvent onEvent) {
  std::uint64_t channel = 0;
  // `guard` lives until the coroutine finishes, so progress messages sent while `invoke` is
  // suspended still reach `onEvent`; releasing it earlier would unregister the channel
  // mid-download.
  const auto guard = progressChannel(std::move(onEvent), channel);
  boost::json::object args;
  args["rid"] = rid;
  args["onEvent"] = channel;
  const auto answer = co_await native_.invoke("plugin:updater|download", std::move(args));
  // The answer goes through the same numeric check as a rid; anything else raises `JsonTypeError`.
  co_return handleOf(answer, "the downloaded bytes");
}

boost::asio::awaitable<void> NativeShellUpdater::install(std::uint64_t updateRid,
                                                         std::uint64_t bytesRid) {
  boost::json::object args;
  args["updateRid"] = updateRid;
  args["bytesRid"] = bytesRid;
  // The answer is ignored; only completion matters.
  co_await native_.invoke("plugin:updater|install", std::move(args));
}

boost::asio::awaitable<void> NativeShellUpdater::downloadAndInstall(std::uint64_t rid,
                                                                    OnEvent onEvent) {
  std::uint64_t channel = 0;
  // As in `download`, the guard keeps the progress channel open until the combined download and
  // install finishes.
  const auto guard = progressChannel(std::move(onEvent), channel);
  boost::json::object args;
  args["rid"] = rid;
  args["onEvent"] = channel;
  co_await native_.invoke("plugin:updater|download_and_install", std::move(args));
}

boost::asio::awaitable<void> NativeShellUpdater::restart() {
  // This takes no arguments and its answer is discarded.
  co_await native_.invoke("plugin:process|restart");
}

}  // namespace nerix
