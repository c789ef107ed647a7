#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "lib/AppStorage.hpp"
#include "lib/ChangeNotifier.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {

// The process-wide owner of the gateway connection: starts a session from the session token,
// replaces sockets, tells the session layer how the connection goes, keeps the presence in step
// and hands every dispatch to the dispatch table. Events of a socket that is no longer current,
// or of an older start, are ignored.
class GatewayConnectionStore {
 public:
  // What the store needs from the rest of the client.
  struct Hooks {
    std::function<std::optional<std::string>()> sessionToken;
    std::function<std::optional<std::string>()> sessionUserId;
    // The session's connection events.
    std::function<void()> connectionStarted;
    std::function<void()> connectionReady;
    std::function<void()> connectionFailed;
    // The session ended with this close code (4004: the service refused it).
    std::function<void(int code)> connectionClosed;
    // The socket closed (a reconnect or resume may follow).
    std::function<void()> connectionLost;
    // The client properties record of IDENTIFY; may throw.
    std::function<boost::json::object()> clientProperties;
    // status, afk, mobile and custom_status of the local presence.
    std::function<boost::json::object()> localPresence;
    std::function<std::optional<std::string>()> selectedGuildId;
    std::function<void()> closeAllLayers;
    // Caches tied to the session (messages and the like) are dropped.
    std::function<void()> sessionCleanup;
    // Gateway errors go to the voice layer.
    std::function<void(const std::string& code, const std::string& message)> gatewayError;
    // Shows the crash screen after a frame the client could not read.
    std::function<void()> showCrashScreen;
  };

  GatewayConnectionStore(Scheduler& scheduler, WebSocketFactory factory, AppStorage& storage,
                         InitializationStore& initialization, GatewayDispatcher& dispatcher,
                         std::function<std::string()> gatewayEndpoint, Hooks hooks,
                         Logger logger = Logger("GatewayConnectionStore"));
  ~GatewayConnectionStore();
  GatewayConnectionStore(const GatewayConnectionStore&) = delete;
  GatewayConnectionStore& operator=(const GatewayConnectionStore&) = delete;

  void startSession(std::optional<std::string> token = std::nullopt);
  void logout();
  // From the platform's network monitor.
  void handleNetworkStatusChange(bool online);
  // The local presence may have changed: sends it when its fingerprint did.
  void syncPresence();
  // Called by READY's handler once the stores are filled.
  void markReady();

  GatewaySocket* socket() const { return socket_.get(); }
  bool isConnected() const { return isConnected_; }
  bool isConnecting() const { return isConnecting_; }
  bool isReady() const { return isReady_; }
  const std::optional<std::string>& sessionId() const { return sessionId_; }
  std::uint64_t generation() const { return generation_; }
  // Guilds synced in a session, by guild id.
  const std::map<std::string, std::string>& syncedGuilds() const { return syncedGuilds_; }

  ChangeNotifier& changes() { return changes_; }

 private:
  void attach(GatewaySocket& socket, std::uint64_t generation);
  void handleEvent(const GatewayEvent& event);
  void handleConnectionOpen(const GatewayEvent& event);
  void handleAuthenticationFailure();
  void fatalCrash();
  void disposeSocket();
  static std::string presenceFingerprint(const boost::json::object& presence);

  Scheduler& scheduler_;
  WebSocketFactory factory_;
  AppStorage& storage_;
  InitializationStore& initialization_;
  GatewayDispatcher& dispatcher_;
  std::function<std::string()> gatewayEndpoint_;
  Hooks hooks_;
  Logger logger_;

  std::unique_ptr<GatewaySocket> socket_;
  GatewaySocket::Subscription subscription_;
  bool isConnected_ = false;
  bool isConnecting_ = false;
  bool isReady_ = false;
  std::optional<std::string> sessionId_;
  std::uint64_t generation_ = 0;
  std::optional<std::pair<std::optional<std::string>, std::optional<std::string>>> desiredSession_;
  std::optional<std::string> initialGuildId_;
  std::map<std::string, std::string> syncedGuilds_;
  std::optional<std::string> lastReadySessionId_;
  std::string lastPresenceFingerprint_;
  bool fatalCrashInProgress_ = false;
  TimerHandle fatalTimer_;
  ChangeNotifier changes_;
};

}  // namespace nerix
