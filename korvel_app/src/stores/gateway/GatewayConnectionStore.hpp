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
#include "stores/gateway/GatewaySessions.hpp"
#include "stores/gateway/GuildMemberRequests.hpp"
#include "stores/gateway/GuildSubscriptions.hpp"

namespace nerix {

// The process-wide owner of the gateway connection: starts a session from the session token,
// replaces sockets, tells the session layer how the connection goes, keeps the presence in step
// and hands every dispatch to the dispatch table. Events of a socket that is no longer current,
// or of an older start, are ignored.
class GatewayConnectionStore final : public GatewaySessions,
                                     public GuildMemberRequests,
                                     public GuildSubscriptions {
 public:
  // What the store needs from the rest of the client.
  class Environment {
   public:
    virtual ~Environment() = default;
    // The gateway's address (the instance's `gatewayEndpoint`).
    virtual std::string gatewayEndpoint() const = 0;
    // The session the connection belongs to.
    virtual std::optional<std::string> sessionToken() const = 0;
    virtual std::optional<std::string> sessionUserId() const = 0;
    // The session's connection events.
    virtual void connectionStarted() = 0;
    virtual void connectionReady() = 0;
    virtual void connectionFailed() = 0;
    // The service refused the session (close 4004).
    virtual void connectionRefused() = 0;
    // The socket closed (a reconnect or resume may follow).
    virtual void connectionLost() = 0;
    // The client properties record of IDENTIFY; may throw.
    virtual boost::json::object clientProperties() = 0;
    // status, afk, mobile and custom_status of the local presence.
    virtual boost::json::object localPresence() const = 0;
    virtual std::optional<std::string> selectedGuildId() const = 0;
    // The session ended (logout, a refused token, an unreadable frame): what it filled goes.
    virtual void sessionCleanup() = 0;
    virtual void closeAllLayers() = 0;
    // Gateway errors go to the voice layer.
    virtual void gatewayError(const std::string& code, const std::string& message) = 0;
    // Shows the crash screen after a frame the client could not read.
    virtual void showCrashScreen() = 0;
  };

  GatewayConnectionStore(Scheduler& scheduler, WebSocketFactory factory, AppStorage& storage,
                         InitializationStore& initialization, GatewayDispatcher& dispatcher,
                         Environment& environment,
                         Logger logger = Logger("GatewayConnectionStore"));
  ~GatewayConnectionStore();
  GatewayConnectionStore(const GatewayConnectionStore&) = delete;
  GatewayConnectionStore& operator=(const GatewayConnectionStore&) = delete;

  void startSession(std::optional<std::string> token = std::nullopt) override;
  void logout();
  // From the platform's network monitor.
  void handleNetworkStatusChange(bool online);
  // The local presence may have changed: sends it when its fingerprint did.
  void syncPresence();
  // Called by READY's handler once the stores are filled.
  void markReady();

  GatewaySocket* socket() const { return socket_.get(); }
  bool isConnected() const override { return isConnected_; }
  bool isConnecting() const override { return isConnecting_; }
  bool hasSocket() const override { return socket_ != nullptr; }
  // Sent while connected; dropped otherwise.
  void requestGuildMembers(const GuildMemberRequest& request) override;
  // Asks the service to keep the guild active and fully synchronised.
  void subscribeToGuild(Snowflake guildId) override;
  bool isReady() const { return isReady_; }
  const std::optional<std::string>& sessionId() const { return sessionId_; }
  std::uint64_t generation() const { return generation_; }
  // Guilds synced in a session, by guild id.
  const std::map<std::string, std::string>& syncedGuilds() const { return syncedGuilds_; }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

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
  Environment& environment_;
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
