#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/HttpClient.hpp"
#include "lib/InstanceDomain.hpp"
#include "lib/Logger.hpp"
#include "lib/StorePersistence.hpp"
#include "stores/RuntimeConfig.hpp"

namespace nerix {

// The instance the client talks to, learned from its discovery document, kept across restarts
// under "runtimeConfig", and pushed into the REST client (its base URL and API version).
class RuntimeConfigStore final : public InstanceDomain {
 public:
  enum class State { Initializing, Ready, Error };

  struct Options {
    std::string bootstrapApiEndpoint = "/api";
    // The origin a path-only endpoint is resolved against (where the client was loaded from).
    std::string clientOrigin;
    std::optional<std::string> relayDirectoryUrl;
    std::uint64_t maxDocumentBytes = 1 << 20;
  };

  RuntimeConfigStore(HttpClient& http, StorePersistence& persistence, Options options,
                     Logger logger = Logger("RuntimeConfigStore"));
  ~RuntimeConfigStore();
  RuntimeConfigStore(const RuntimeConfigStore&) = delete;
  RuntimeConfigStore& operator=(const RuntimeConfigStore&) = delete;

  // Takes back the saved configuration and keeps saving it; initialize() does this first.
  void restore();
  // The first discovery: the saved instance, or the bootstrap endpoint when there is none.
  // Moves the store to Ready or Error once; never throws.
  boost::asio::awaitable<void> initialize();
  // Completes once the first discovery succeeded; throws its error when it failed.
  boost::asio::awaitable<void> waitForInit();

  // Discovers the instance at `endpoint` and applies its document. The last call started wins:
  // an earlier call that answers later is dropped without error. Throws with the failure's
  // message ("API endpoint is required", "Failed to reach …", "Incompatible server …").
  boost::asio::awaitable<void> connectToEndpoint(std::string endpoint);

  const RuntimeConfig& config() const { return config_; }
  State state() const { return state_; }
  bool initialized() const { return state_ == State::Ready; }
  std::exception_ptr initError() const { return initError_; }

  RuntimeConfig getSnapshot() const { return config_; }
  void applySnapshot(RuntimeConfig snapshot);

  // Derived values.
  std::string webAppBaseUrl() const;
  std::string localInstanceDomain() const override;
  std::string marketingHost() const;
  std::string inviteHost() const;
  std::string inviteUrlBase() const;
  bool relayModeEnabled() const { return config_.relayDirectoryUrl.has_value(); }
  bool isSelfHosted(std::optional<bool> developerOverride = std::nullopt) const;

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void set(RuntimeConfig config);
  void propagate();
  void settle(State state, std::exception_ptr error);

  HttpClient& http_;
  StorePersistence& persistence_;
  Options options_;
  Logger logger_;
  RuntimeConfig config_;
  State state_ = State::Initializing;
  std::exception_ptr initError_;
  std::uint64_t connectSequence_ = 0;
  std::vector<std::function<void(std::exception_ptr)>> initWaiters_;
  ChangeNotifier changes_;
  ChangeNotifier::Subscription propagation_;
};

}  // namespace nerix
