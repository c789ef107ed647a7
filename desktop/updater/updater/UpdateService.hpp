#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "updater/DownloadEvent.hpp"
#include "updater/PlatformInstaller.hpp"
#include "updater/Update.hpp"
#include "updater/Updater.hpp"

namespace nerix::updater {

// The shell's updater service: the operations pages call ("plugin:updater|check", "download",
// "install", "download_and_install"; the restart that follows is the shell's process service) and
// the background check once per run. Offered updates and downloaded packages are kept under numeric
// handles ("rid") between calls. Calls block (they run on the shell's task pool) and may come from
// several threads.
class UpdateService {
 public:
  using Emit = std::function<void(const std::string& event, const boost::json::value& payload)>;
  using OnEvent = std::function<void(const boost::json::object& message)>;

  static constexpr std::size_t MAX_KEPT_UPDATES = 8;

  UpdateService(std::shared_ptr<const Updater> updater,
                std::shared_ptr<PlatformInstaller> installer);

  // null when no update is offered, else {"rid", "currentVersion", "version", "date", "body",
  // "rawJson"}. Throws UpdateError.
  boost::json::value check();
  // Fetches and verifies the package of update `rid`; each progress message goes to `onEvent`
  // (see DownloadEvent). Returns the handle of the downloaded bytes.
  std::uint64_t download(std::uint64_t rid, const OnEvent& onEvent);
  // Installs downloaded bytes, verifying them again first.
  void install(std::uint64_t updateRid, std::uint64_t bytesRid);
  void downloadAndInstall(std::uint64_t rid, const OnEvent& onEvent);

  // The shell's check shortly after start: at most once per run. An offered update is announced
  // with "desktop:update-available" and its version text; no update and every failure are
  // silent. Returns whether it announced one.
  bool backgroundCheck(const Emit& emit);

 private:
  std::shared_ptr<const Update> update(std::uint64_t rid) const;
  std::shared_ptr<const std::string> bytes(std::uint64_t rid) const;

  std::shared_ptr<const Updater> updater_;
  std::shared_ptr<PlatformInstaller> installer_;

  mutable std::mutex mutex_;
  std::uint64_t nextRid_ = 1;
  std::map<std::uint64_t, std::shared_ptr<const Update>> updates_;
  std::map<std::uint64_t, std::shared_ptr<const std::string>> downloads_;
  bool backgroundChecked_ = false;
  // Serialises installs: two at once would race on the installed program.
  std::mutex installMutex_;
};

}  // namespace nerix::updater
