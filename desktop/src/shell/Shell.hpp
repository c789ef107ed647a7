#pragma once

#include <boost/json/object.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ThreadChecker.hpp"
#include "shell/AccessRules.hpp"
#include "shell/AppConfig.hpp"
#include "shell/EventBus.hpp"

namespace nerix::updater {
class UpdateService;
}  // namespace nerix::updater

namespace nerix::desktop {

class AssetTable;
class CommandHandler;
class DeepLinkService;
class Platform;
class SingleInstance;
class TaskPool;

// How this process was started.
struct LaunchInfo {
  std::vector<std::string> arguments;  // without the program's name
  std::string workingDirectory;
  // Where the single-instance lock and socket live.
  std::filesystem::path runtimeDirectory;
};

// The desktop shell: start-up in its fixed order, the single instance, the main window with its
// close and resize rules, the bridge's commands and events, the tray, link reception and the
// ways the process ends. It runs on the platform's event loop.
class Shell {
 public:
  enum class Start { Running, HandedOver };

  Shell(const AppConfig& config, Platform& platform, TaskPool& pool);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // Runs the start-up sequence up to the event loop. HandedOver: another instance took this
  // launch, and the process ends with 0 having made no window, tray or other service. Throws
  // when start-up fails.
  Start start(const LaunchInfo& launch);
  // Runs the event loop; returns the exit code.
  int run();

  // Shows, un-minimises and focuses the main window, ignoring each failure.
  void showMainWindow();
  // The deep-link service's "deep-link://new-url" notification (loop thread).
  void handleNewUrl(std::string_view payload);
  // Orderly end of the event loop with `code`.
  void quit(int code);
  bool restartRequested() const { return restartRequested_; }

  // True on the thread that made the shell, the one that runs its loop.
  bool onLoopThread() const { return loopThread_.isCurrent(); }

  EventBus& events() { return events_; }
  DeepLinkService& deepLinks() { return *deepLinks_; }
  CommandHandler& commands() { return *commands_; }
  const AccessRules& rules() const { return rules_; }
  const AppConfig& config() const { return config_; }
  Platform& platform() { return platform_; }
  // The operating-system facts given to pages (and to the client core).
  const boost::json::object& osFacts() const { return osFacts_; }
  // The start-up steps in the order they ran.
  const std::vector<std::string>& startupSteps() const { return steps_; }
  // Receives one line per notable event (for diagnostics and tests).
  void setTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  // Runs the background update check on the task pool after set-up.
  void setBackgroundUpdateCheck(std::function<void()> check) { updateCheck_ = std::move(check); }
  // The updater service behind the "plugin:updater|…" operations; set before `start`.
  void setUpdateService(std::shared_ptr<updater::UpdateService> updates) {
    updates_ = std::move(updates);
  }

 private:
  class PageCallbacks;
  void step(std::string name);
  void trace(const std::string& line) const;
  void hideMainWindow();
  void attachWindowRules();

  ThreadChecker loopThread_;
  const AppConfig& config_;
  Platform& platform_;
  TaskPool& pool_;
  AccessRules rules_;
  EventBus events_;
  std::unique_ptr<SingleInstance> singleInstance_;
  std::unique_ptr<DeepLinkService> deepLinks_;
  std::unique_ptr<CommandHandler> commands_;
  std::shared_ptr<PageCallbacks> pageCallbacks_;
  boost::json::object osFacts_;
  std::vector<std::string> steps_;
  std::function<void(const std::string&)> trace_;
  std::function<void()> updateCheck_;
  std::shared_ptr<updater::UpdateService> updates_;
  bool restartRequested_ = false;
};

}  // namespace nerix::desktop
