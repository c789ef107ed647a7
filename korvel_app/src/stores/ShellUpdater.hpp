#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nerix {

// An update the shell's updater offered ("plugin:updater|check"): `rid` is the handle that the
// later calls use.
struct ShellUpdate {
  std::uint64_t rid = 0;
  std::string currentVersion;
  std::optional<std::string> version;
  std::optional<std::string> date;
  std::optional<std::string> body;
  boost::json::value rawJson;
};

// What `UpdaterStore` needs of the desktop shell: its description, its "desktop:update-available"
// event and the updater and process operations. The shell provides it over the native bridge;
// it is absent outside the shell. Failures are thrown.
class ShellUpdater {
 public:
  struct DesktopInfo {
    std::string version;
    std::string channel;
  };
  // A progress message {"event": "Started"|"Progress"|"Finished", "data": {...}}.
  using OnEvent = std::function<void(const boost::json::object& message)>;
  // Ends a subscription.
  using Unsubscribe = std::function<void()>;

  virtual ~ShellUpdater() = default;

  // `get_desktop_info`.
  virtual boost::asio::awaitable<DesktopInfo> getDesktopInfo() = 0;
  // Listens to "desktop:update-available"; `handler` receives its payload on the core's thread.
  virtual Unsubscribe onUpdateAvailable(
      std::function<void(boost::json::value payload)> handler) = 0;

  // "plugin:updater|check": nullopt when no update is offered.
  virtual boost::asio::awaitable<std::optional<ShellUpdate>> check() = 0;
  // Whether the shell offers "plugin:updater|download" (else only download-and-install).
  virtual bool hasDownload() const { return true; }
  // "plugin:updater|download": returns the handle of the downloaded bytes.
  virtual boost::asio::awaitable<std::uint64_t> download(std::uint64_t rid, OnEvent onEvent) = 0;
  // "plugin:updater|install".
  virtual boost::asio::awaitable<void> install(std::uint64_t updateRid, std::uint64_t bytesRid) = 0;
  // "plugin:updater|download_and_install".
  virtual boost::asio::awaitable<void> downloadAndInstall(std::uint64_t rid, OnEvent onEvent) = 0;
  // "plugin:process|restart": the process ends and the program starts again.
  virtual boost::asio::awaitable<void> restart() = 0;
};

}  // namespace nerix
