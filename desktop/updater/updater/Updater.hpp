#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lib/HttpTransport.hpp"
#include "updater/DownloadEvent.hpp"
#include "updater/MinisignPublicKey.hpp"
#include "updater/Update.hpp"
#include "updater/UpdaterSettings.hpp"

namespace nerix::updater {

// Asks the update endpoints for a newer version and fetches its package, verified against the
// updater public key. Each call runs its own short-lived event loop, so it blocks the calling
// thread (the shell calls it from its task pool) and may be called from any thread.
class Updater {
 public:
  struct Options {
    // An extra certificate authority for endpoints with their own certificates (tests).
    std::optional<std::filesystem::path> extraCertificateAuthority;
    std::int64_t checkTimeoutMs = 30'000;
    std::int64_t downloadTimeoutMs = 600'000;
    std::uint64_t maxPackageBytes = 512ull << 20;
  };

  explicit Updater(UpdaterSettings settings) : Updater(std::move(settings), Options()) {}
  Updater(UpdaterSettings settings, Options options);

  // GET of each endpoint in turn (Accept "application/json"): 204 means no update; another 2xx
  // carries the release manifest, whose version is offered when it is greater than the current
  // one. An endpoint that fails passes to the next; when all fail the last error is thrown
  // (UpdateError). No public key configured is an error too: nothing could be installed.
  std::optional<Update> check() const;

  // Fetches the package with progress messages and verifies its signature; returns its bytes.
  // Throws UpdateError (Network, Status or Signature).
  std::string download(const Update& update,
                       const std::function<void(const DownloadEvent&)>& onEvent) const;

  // Throws UpdateError (Signature) unless `bytes` carry the update's valid signature.
  void verify(const Update& update, std::string_view bytes) const;

  const UpdaterSettings& settings() const { return settings_; }

 private:
  TransportResponse fetch(TransportRequest request, std::int64_t timeoutMs) const;
  MinisignPublicKey publicKey() const;

  UpdaterSettings settings_;
  Options options_;
};

}  // namespace nerix::updater
