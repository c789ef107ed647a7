#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "lib/NativeBridge.hpp"
#include "shell/BridgeCall.hpp"

namespace nerix::desktop {

class Shell;

// The bridge of the client core running inside the shell's process: its calls go through the
// shell's command handler as calls of the main window's page on the local origin, and its
// listeners receive the shell's events like a page's.
class CoreBridge : public NativeBridge,
                   public CallbackTarget,
                   public std::enable_shared_from_this<CoreBridge> {
 public:
  // The shell must have started; the bridge must not outlive it.
  static std::shared_ptr<CoreBridge> create(Shell& shell);

  void invoke(std::string command, boost::json::object args, Reply reply) override;
  std::uint64_t transformCallback(Callback callback) override;
  void unregisterCallback(std::uint64_t id) override;
  boost::json::object osFacts() const override;

  std::string owner() const override { return "core"; }
  void deliver(std::uint64_t handlerId, boost::json::object message) override;

 private:
  explicit CoreBridge(Shell& shell) : shell_(shell) {}

  Shell& shell_;
  mutable std::mutex mutex_;
  std::map<std::uint64_t, Callback> callbacks_;
  std::uint64_t nextId_ = 1;
};

}  // namespace nerix::desktop
