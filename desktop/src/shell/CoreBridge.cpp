/*
 * Lets the client core in the shell's process call the shell the way a page does. invoke wraps a
 * command as a call from the main window's page on the local origin and hands it to the command
 * handler on the shell's loop. Listeners the core registers get increasing ids from
 * transformCallback, and deliver routes event messages back to them.
 */
#include "shell/CoreBridge.hpp"

#include "shell/CommandHandler.hpp"
#include "shell/Platform.hpp"
#include "shell/Shell.hpp"

namespace nerix::desktop {

std::shared_ptr<CoreBridge> CoreBridge::create(Shell& shell) {
  // The constructor is private, so std::make_shared cannot reach it; the bridge must live in a
  // shared_ptr because invoke calls shared_from_this.
  return std::shared_ptr<CoreBridge>(new CoreBridge(shell));
}

void CoreBridge::invoke(std::string command, boost::json::object args, Reply reply) {
  BridgeCall call;
  call.command = std::move(command);
  call.args = std::move(args);
  call.caller = CallerContext{shell_.config().window.label, shell_.config().localOrigin + "/"};
  // Events for listeners registered by this call come back through this target, that is, to
  // deliver on this bridge.
  call.callbacks = shared_from_this();
  // Commands are answered on the shell's loop, like a page's.
  shell_.platform().loop().post([this, call = std::move(call), reply = std::move(reply)]() mutable {
    NERIX_ASSERT_ON_THREAD(shell_.onLoopThread());
    shell_.commands().handle(std::move(call),
                             [reply](CallResult result) { reply(result.ok, result.value); });
  });
}

std::uint64_t CoreBridge::transformCallback(Callback callback) {
  const std::lock_guard lock(mutex_);
  const auto id = nextId_++;
  callbacks_.emplace(id, std::move(callback));
  return id;
}

void CoreBridge::unregisterCallback(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  callbacks_.erase(id);
}

boost::json::object CoreBridge::osFacts() const {
  return shell_.osFacts();
}

void CoreBridge::deliver(std::uint64_t handlerId, boost::json::object message) {
  Callback callback;
  {
    const std::lock_guard lock(mutex_);
    const auto it = callbacks_.find(handlerId);
    if (it == callbacks_.end()) return;
    // The callback is copied and run after the lock is released, so it may unregister itself or
    // register another without waiting on mutex_. An id that is not registered is ignored.
    callback = it->second;
  }
  callback(std::move(message));
}

}  // namespace nerix::desktop
