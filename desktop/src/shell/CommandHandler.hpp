#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "shell/AccessRules.hpp"
#include "shell/AppConfig.hpp"
#include "shell/BridgeCall.hpp"

namespace nerix::desktop {

class DeepLinkService;
class EventBus;
class Platform;
class TaskPool;

}  // namespace nerix::desktop

namespace nerix::updater {
class UpdateService;
}  // namespace nerix::updater

namespace nerix::desktop {

// Answers the bridge's calls: the shell's six commands (from every page of the window) and the
// built-in operations the access rules allow.
class CommandHandler {
 public:
  struct Context {
    const AppConfig& config;
    const AccessRules& rules;
    Platform& platform;
    TaskPool& pool;
    EventBus& events;
    DeepLinkService& deepLinks;
    // Hides the main window (a close request or `window_close`).
    std::function<void()> hideMainWindow;
    std::function<void(int code)> exit;
    std::function<void()> restart;
    // The updater service; null when the build has none.
    std::shared_ptr<updater::UpdateService> updates;
  };

  // Runs a page's action on the client core: the action's name, its arguments and the reply.
  using ClientActions = std::function<void(std::string action, boost::json::value args, Reply)>;
  static constexpr std::string_view CLIENT_ACTION = "client_action";

  explicit CommandHandler(Context context);

  // Where "client_action" goes while the client core runs; empty when it does not.
  void setClientActions(ClientActions actions) { clientActions_ = std::move(actions); }

  // Called on the event loop's thread. `reply` runs on that thread too, at once for every
  // command but `open_external` (answered from the task pool through the loop).
  void handle(BridgeCall call, Reply reply);

 private:
  void handleOwn(const BridgeCall& call, Reply reply);
  void handlePlugin(const BridgeCall& call, Reply reply);
  void handleWindowOperation(const BridgeCall& call, std::string_view operation, Reply reply);
  void openOnPool(std::string url, Reply reply);
  void handleUpdater(const BridgeCall& call, std::string_view operation, Reply reply);
  void handleClientAction(const BridgeCall& call, Reply reply);

  Context context_;
  ClientActions clientActions_;
};

}  // namespace nerix::desktop
