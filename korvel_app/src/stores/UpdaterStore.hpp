#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/HttpClient.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"
#include "stores/ShellUpdater.hpp"

namespace nerix {

// What `applyUpdate` will do.
enum class UpdateType { Native, Web, Both };
std::string toString(UpdateType type);

// Everything the user sees of updates: the shell's own (a new program, downloaded in the
// background and installed with a restart) and the web client's (a new deployment, applied by a
// reload). Checks run periodically, on focus, on going online and on becoming visible.
class UpdaterStore {
 public:
  static constexpr std::int64_t CHECK_INTERVAL_MS = 1'800'000;
  static constexpr std::int64_t MIN_CHECK_INTERVAL_MS = 60'000;

  struct NativeUpdateInfo {
    bool available = false;
    bool downloaded = false;
    std::optional<std::string> version;
    std::optional<double> downloadProgress;  // 0..1, null while unknown
  };
  struct WebUpdateInfo {
    bool available = false;
    std::optional<std::string> sha;
    std::optional<std::int64_t> buildNumber;
  };
  struct UpdateInfo {
    NativeUpdateInfo native;
    WebUpdateInfo web;
  };
  enum class State { Idle, Checking, Available };

  // The page the client runs in: its origin, the hosts on which the service publishes its web
  // client (only there is "/version.json" asked), the build SHA of the running client, and whether
  // the page is visible now.
  struct Page {
    std::string origin;
    std::vector<std::string> webClientHosts;
    std::optional<std::string> buildSha;
    bool visible = true;
  };

  // `shell` is present only inside the desktop shell (isNative). `reload` reloads the page.
  // Construction runs `bootstrap`.
  UpdaterStore(boost::asio::any_io_executor executor, Scheduler& scheduler, HttpClient& http,
               std::shared_ptr<ShellUpdater> shell, Page page, std::function<void()> reload);
  ~UpdaterStore();
  UpdaterStore(const UpdaterStore&) = delete;
  UpdaterStore& operator=(const UpdaterStore&) = delete;

  // Fields.
  std::optional<UpdateType> updateType() const { return updateType_; }
  const UpdateInfo& updateInfo() const { return updateInfo_; }
  std::optional<std::int64_t> lastCheckedAt() const { return lastCheckedAt_; }
  const std::optional<std::string>& currentVersion() const { return currentVersion_; }
  const std::optional<std::string>& channel() const { return channel_; }
  bool isNative() const { return isNative_; }
  bool checkInProgress() const { return checkInProgress_; }
  bool nativeDownloadInProgress() const { return nativeDownloadInProgress_; }
  bool backgroundCheckStarted() const { return backgroundCheckStarted_; }
  const std::optional<ShellUpdate>& pendingUpdate() const { return pendingUpdate_; }

  // Derived values.
  bool hasUpdate() const;
  bool nativeUpdatePending() const;
  bool nativeUpdateDownloading() const;
  bool nativeUpdateReady() const;
  State state() const;
  std::optional<std::string> displayVersion() const;
  // The channel header's update button: its label, or nullopt when no button is shown.
  std::optional<std::string> updateButtonLabel() const;

  // Operations.
  boost::asio::awaitable<void> checkForUpdates(bool force);
  boost::asio::awaitable<void> applyUpdate();
  void reset();
  // Stops the background checks and the shell subscription.
  void dispose();

  // What the platform reports about the page (the background checks react once started).
  void handleWindowFocus();
  void handleOnline();
  void handleVisibilityChange(bool visible);
  // The shell's "desktop:update-available" (also reached through the subscription).
  void handleUpdateAvailable(const boost::json::value& payload);

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  boost::asio::awaitable<void> bootstrap();
  void startBackgroundChecks();
  void scheduleIntervalCheck();
  void spawn(boost::asio::awaitable<void> work);
  boost::asio::awaitable<void> checkShell(bool userContext);
  boost::asio::awaitable<void> checkClient(WebUpdateInfo& result);
  boost::asio::awaitable<void> downloadNative();
  boost::asio::awaitable<void> installShellUpdate();
  void recomputeUpdateType();
  void changed() { changes_.notifyChanged(); }

  boost::asio::any_io_executor executor_;
  Scheduler& scheduler_;
  HttpClient& http_;
  std::shared_ptr<ShellUpdater> shell_;
  Page page_;
  std::function<void()> reload_;
  Logger logger_{"UpdaterStore"};
  ChangeNotifier changes_;
  // Cleared when the store goes; coroutines still on their way look at it before touching it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

  std::optional<UpdateType> updateType_;
  UpdateInfo updateInfo_;
  std::optional<std::int64_t> lastCheckedAt_;
  std::optional<std::string> currentVersion_;
  std::optional<std::string> channel_;
  bool isNative_ = false;
  bool checkInProgress_ = false;
  bool nativeDownloadInProgress_ = false;
  bool backgroundCheckStarted_ = false;
  std::optional<ShellUpdate> pendingUpdate_;
  std::optional<std::uint64_t> downloadedBytesRid_;  // the pending update's downloaded bytes

  TimerHandle intervalTimer_;
  ShellUpdater::Unsubscribe unsubscribeShell_;
  std::unique_ptr<CoroutineScope> scope_;
};

}  // namespace nerix
