#include "updater/UpdateService.hpp"

#include "updater/UpdateError.hpp"

namespace nerix::updater {

UpdateService::UpdateService(std::shared_ptr<const Updater> updater,
                             std::shared_ptr<PlatformInstaller> installer)
    : updater_(std::move(updater)), installer_(std::move(installer)) {}

boost::json::value UpdateService::check() {
  auto offered = updater_->check();
  if (!offered) return nullptr;
  const auto shared = std::make_shared<const Update>(std::move(*offered));
  std::uint64_t rid = 0;
  {
    const std::lock_guard lock(mutex_);
    rid = nextRid_++;
    updates_[rid] = shared;
    // Checks repeat all day long; only the latest offers are kept.
    while (updates_.size() > MAX_KEPT_UPDATES) updates_.erase(updates_.begin());
  }
  const auto& manifest = shared->manifest;
  boost::json::object result;
  result["rid"] = rid;
  result["currentVersion"] = shared->currentVersion;
  result["version"] = manifest.version;
  result["date"] = manifest.pubDate ? boost::json::value(*manifest.pubDate) : nullptr;
  result["body"] = manifest.notes ? boost::json::value(*manifest.notes) : nullptr;
  result["rawJson"] = manifest.rawJson;
  return result;
}

std::shared_ptr<const Update> UpdateService::update(std::uint64_t rid) const {
  const std::lock_guard lock(mutex_);
  const auto it = updates_.find(rid);
  if (it == updates_.end()) {
    throw UpdateError(UpdateError::Kind::Handle, "No update with handle " + std::to_string(rid));
  }
  return it->second;
}

std::shared_ptr<const std::string> UpdateService::bytes(std::uint64_t rid) const {
  const std::lock_guard lock(mutex_);
  const auto it = downloads_.find(rid);
  if (it == downloads_.end()) {
    throw UpdateError(UpdateError::Kind::Handle, "No download with handle " + std::to_string(rid));
  }
  return it->second;
}

std::uint64_t UpdateService::download(std::uint64_t rid, const OnEvent& onEvent) {
  const auto offered = update(rid);
  auto package = std::make_shared<const std::string>(
      updater_->download(*offered, [&onEvent](const DownloadEvent& event) {
        if (onEvent) onEvent(event.toJson());
      }));
  const std::lock_guard lock(mutex_);
  const auto bytesRid = nextRid_++;
  // A package may be hundreds of megabytes: only the latest download is kept (an older handle
  // is refused, and the caller downloads again).
  downloads_.clear();
  downloads_[bytesRid] = std::move(package);
  return bytesRid;
}

void UpdateService::install(std::uint64_t updateRid, std::uint64_t bytesRid) {
  const auto offered = update(updateRid);
  const auto package = bytes(bytesRid);
  const std::lock_guard lock(installMutex_);
  // The bytes were verified when downloaded; verifying again costs little and keeps the rule
  // local: nothing reaches the installer unverified.
  updater_->verify(*offered, *package);
  installer_->install(*offered, *package);
  const std::lock_guard tables(mutex_);
  downloads_.erase(bytesRid);
}

void UpdateService::downloadAndInstall(std::uint64_t rid, const OnEvent& onEvent) {
  install(rid, download(rid, onEvent));
}

bool UpdateService::backgroundCheck(const Emit& emit) {
  {
    const std::lock_guard lock(mutex_);
    if (backgroundChecked_) return false;
    backgroundChecked_ = true;
  }
  try {
    const auto offered = updater_->check();
    if (!offered) return false;
    emit("desktop:update-available", boost::json::value(offered->manifest.version));
    return true;
  } catch (const std::exception&) {
    // The page runs its own checks; the shell's first look stays silent on failure.
    return false;
  }
}

}  // namespace nerix::updater
