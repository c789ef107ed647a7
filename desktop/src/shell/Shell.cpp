/*
 * Wires the desktop shell together and runs its start-up in a fixed order: the single-instance
 * check, the deep-link service, the operating-system facts, the command handler, the main window,
 * the tray, the window rules, the link subscription and the update check. Second launches, new
 * links and page deliveries reach the shell through platform_.loop().post, so they are handled on
 * the loop thread. The page's listeners share one PageCallbacks object, and its owner name lets
 * the event bus drop them all when the page navigates.
 */
#include "shell/Shell.hpp"

#include <boost/json/serialize.hpp>
#include <stdexcept>

#include "shell/AssetTable.hpp"
#include "shell/CommandHandler.hpp"
#include "shell/DeepLinkService.hpp"
#include "shell/DeepLinks.hpp"
#include "shell/DesktopInfo.hpp"
#include "shell/LocalOrigin.hpp"
#include "shell/Platform.hpp"
#include "shell/SingleInstance.hpp"
#include "shell/TaskPool.hpp"
#include "shell/TrayModel.hpp"

namespace nerix::desktop {

// The listeners of the page in the main window: messages go to its callbacks on the loop.
class Shell::PageCallbacks : public CallbackTarget {
 public:
  PageCallbacks(Platform& platform, std::string label, ThreadChecker loopThread)
      : platform_(platform), label_(std::move(label)), loopThread_(loopThread) {}
  // Every bridge call from the main window's page carries this object, so all its listeners share
  // this owner name, which pageNavigated passes to removeOwner.
  std::string owner() const override { return "page:" + label_; }
  // Any thread: the client core's and the task pool's events reach the page on the loop.
  void deliver(std::uint64_t handlerId, boost::json::object message) override {
    // The posted work captures the platform, the label and the moved message, not this object. It
    // looks the window up by label when it runs, so a message that arrives after the window is
    // gone is dropped.
    platform_.loop().post([&platform = platform_, label = label_, loopThread = loopThread_,
                           handlerId, message = std::move(message)] {
      NERIX_ASSERT_ON_THREAD(loopThread.isCurrent());
      if (auto* window = platform.findWindow(label)) {
        try {
          window->deliverToPage(handlerId, message);
        } catch (const std::exception&) {
          // An emit error is ignored.
        }
      }
    });
  }

 private:
  Platform& platform_;
  std::string label_;
  ThreadChecker loopThread_;
};

Shell::Shell(const AppConfig& config, Platform& platform, TaskPool& pool)
    : config_(config), platform_(platform), pool_(pool), rules_(config) {}

Shell::~Shell() = default;

void Shell::step(std::string name) {
  steps_.push_back(std::move(name));
}

void Shell::trace(const std::string& line) const {
  if (trace_) trace_(line);
}

Shell::Start Shell::start(const LaunchInfo& launch) {
  // 1. The embedded configuration (compiled in; the access rules are derived from it).
  step("configuration");

  // 2. The built-in services, the single instance first: a second process ends before anything
  //    else starts.
  step("service:single-instance");
  singleInstance_ = std::make_unique<SingleInstance>(config_.identifier, launch.runtimeDirectory);
  const auto outcome = singleInstance_->acquireOrForward(
      SingleInstance::Launch{launch.arguments, launch.workingDirectory});
  // On HandedOver nothing after this point runs, so deepLinks_, commands_ and the window are never
  // made.
  if (outcome == SingleInstance::Outcome::HandedOver) {
    step("handed-over");
    trace("handed over to the running instance");
    return Start::HandedOver;
  }
  if (outcome == SingleInstance::Outcome::Primary) {
    // A second launch only brings the window to the front; its arguments and directory are
    // discarded.
    singleInstance_->startReceiving(
        [this](std::function<void()> work) { platform_.loop().post(std::move(work)); },
        [this](const SingleInstance::Launch&) {
          trace("second launch");
          showMainWindow();
        });
  } else {
    // Unreachable means the lock is held but the running instance did not answer. Start-up goes
    // on, but this process does not receive later launches, because startReceiving is not called.
    trace("running instance unreachable; running as a full instance");
  }
  step("service:os");
  step("service:shell-open");
  step("service:opener");
  step("service:process");
  step("service:notification");
  step("service:deep-link");
  // The command handler below takes a reference to this service, so the service must exist first.
  deepLinks_ = std::make_unique<DeepLinkService>(config_.deepLinkSchemes, launch.arguments);
  step("service:updater");

  osFacts_ = boost::json::object{{"platform", buildPlatform()},
                                 {"arch", buildArchitecture()},
                                 {"exe_extension", ""},
                                 {"eol", "\n"},
                                 {"os_type", buildPlatform()},
                                 {"family", "unix"},
                                 {"version", platform_.osVersion()}};

  // 4. The command handler.
  step("command-handler");
  // The restart callback sets restartRequested_ before quitting with 0, so whoever called run sees
  // both the exit code and the flag.
  commands_ = std::make_unique<CommandHandler>(
      CommandHandler::Context{config_, rules_, platform_, pool_, events_, *deepLinks_,
                              [this] { hideMainWindow(); }, [this](int code) { quit(code); },
                              [this] {
                                restartRequested_ = true;
                                quit(0);
                              },
                              updates_});
  pageCallbacks_ = std::make_shared<PageCallbacks>(platform_, config_.window.label, loopThread_);

  // 5. The main window on the local origin.
  step("main-window");
  WindowSetup setup;
  setup.settings = config_.window;
  setup.url = config_.mainWindowUrl();
  setup.localOrigin = config_.localOrigin;
  setup.serveAsset = [](std::string_view path) {
    return serveLocalAsset(AssetTable::client(), path);
  };
  setup.handleCall = [this](BridgeCall call, Reply reply) {
    call.callbacks = pageCallbacks_;
    // The command name is copied before the call is moved into handle, for the trace line written
    // when the result arrives.
    const auto command = call.command;
    commands_->handle(std::move(call), [this, command, reply = std::move(reply)](CallResult r) {
      trace("command " + command + (r.ok ? " ok " : " rejected ") +
            boost::json::serialize(r.value));
      reply(std::move(r));
    });
  };
  setup.osFacts = osFacts_;
  // When the page navigates away, every listener registered under "page:<label>" is removed from
  // the event bus.
  setup.pageNavigated = [this] { events_.removeOwner(pageCallbacks_->owner()); };
  platform_.createWindow(std::move(setup));
  trace("window created");

  // 6. The shell's own set-up.
  step("tray");
  auto icon = AssetTable::icons().find("/128x128.png");
  // Start-up fails without the 128x128 icon, because the tray is built from it.
  if (!icon) throw std::runtime_error("the application icon is missing");
  platform_.createTray(TrayModel::spec(config_.productName, std::move(*icon)),
                       TrayModel::handlers([this] { showMainWindow(); }, [this] { quit(0); }));
  step("window-rules");
  attachWindowRules();
  step("deep-link-subscription");
  deepLinks_->subscribeNewUrl([this](std::string_view payload) {
    // The payload is copied into a std::string because the view need not outlive the notification.
    // handleNewUrl then runs on the loop.
    platform_.loop().post([this, payload = std::string(payload)] { handleNewUrl(payload); });
  });
  step("update-check");
  // The check is only queued on the task pool; start returns Running without waiting for it.
  if (updateCheck_) pool_.post(updateCheck_);
  return Start::Running;
}

void Shell::attachWindowRules() {
  auto* window = platform_.findWindow(config_.window.label);
  if (!window) return;  // no main window: no close and resize rules
  WindowRules rules;
  rules.closeRequested = [this] { hideMainWindow(); };
  // Each resize emits the current maximised state. A missing window or a failing query counts as
  // not maximised.
  rules.resized = [this] {
    bool maximized = false;
    if (auto* main = platform_.findWindow(config_.window.label)) {
      try {
        maximized = main->isMaximized();
      } catch (const std::exception&) {
        maximized = false;
      }
    }
    events_.emit("desktop:maximize-changed", maximized);
  };
  window->setRules(std::move(rules));
}

int Shell::run() {
  return platform_.loop().run();
}

void Shell::showMainWindow() {
  auto* window = platform_.findWindow(config_.window.label);
  if (!window) return;
  // Each request's failure is ignored and does not stop the next one.
  try {
    window->show();
  } catch (const std::exception&) {
  }
  try {
    window->unminimize();
  } catch (const std::exception&) {
  }
  try {
    window->focus();
  } catch (const std::exception&) {
  }
  trace("window shown");
}

void Shell::hideMainWindow() {
  auto* window = platform_.findWindow(config_.window.label);
  if (!window) return;
  try {
    window->hide();
  } catch (const std::exception&) {
  }
  trace("window hidden");
}

void Shell::handleNewUrl(std::string_view payload) {
  const auto links = parseDeepLinkPayload(payload);
  if (!links) return;  // not an array of addresses: dropped
  showMainWindow();
  boost::json::array array;
  // Each parsed address becomes one string of the array. A payload with two links therefore emits
  // "desktop:deep-link" with a two-element array, after the window is shown.
  for (const auto& link : *links) array.emplace_back(link);
  events_.emit("desktop:deep-link", array);
}

void Shell::quit(int code) {
  trace("quit " + std::to_string(code));
  // Only asks the loop to end; run then returns this code.
  platform_.loop().quit(code);
}

}  // namespace nerix::desktop
