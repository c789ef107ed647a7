/*
 * Declares one gateway session client and the state it keeps between calls. The live connection is
 * webSocket_, with decoder_ beside it; handleOpen, handleMessage, handleClose and handleError are
 * its callbacks, and route receives frames as shared JSON values. sessionId_ and sequence_ are
 * kept apart from the socket, with clearSession to drop them, so canResume can be asked after a
 * connection ends. The heartbeat members hold the interval, whether an ACK is awaited and when the
 * last heartbeat and ACK happened. Separate TimerHandle members cover the hello wait, reconnects,
 * invalid sessions and the event flush.
 */
#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lib/ExponentialBackoff.hpp"
#include "lib/GatewayEvent.hpp"
#include "lib/GatewayFrameDecoder.hpp"
#include "lib/GatewayState.hpp"
#include "lib/ListenerList.hpp"
#include "lib/Logger.hpp"
#include "lib/Scheduler.hpp"
#include "lib/WebSocketConnection.hpp"

namespace nerix {

// One gateway connection: the WebSocket, the HELLO/IDENTIFY/RESUME handshake, the heartbeat,
// reconnects with backoff and resumption of the session. Every event reaches listeners from a
// zero-delay timer, in order, never from inside the socket's own handlers; only "fatalError" is
// delivered at once.
class GatewaySocket {
 public:
  static constexpr std::int64_t HELLO_TIMEOUT_MS = 20000;
  static constexpr std::int64_t ACK_TIMEOUT_MS = 15000;
  static constexpr std::int64_t RESUMABLE_WINDOW_MS = 180000;
  static constexpr std::int64_t MIN_RECONNECT_GAP_MS = 1000;

  // Connection and identify settings. setToken changes only options_.token and leaves every other
  // field as it was constructed.
  struct Options {
    std::string gatewayUrl;
    int apiVersion = 1;
    std::string token;
    boost::json::object properties;
    boost::json::object presence;
    std::string compression = "none";
    std::int64_t identifyFlags = 2;
    std::optional<std::string> initialGuildId;
    // Members added to every voice state update.
    bool isMobile = false;
    std::optional<double> latitude;
    std::optional<double> longitude;
  };

  using Listener = std::function<void(const GatewayEvent&)>;
  using Subscription = ListenerList<GatewayEvent>::Subscription;
  // A uniformly distributed number in [0, 1).
  using RandomSource = std::function<double()>;

  // scheduler is stored as a reference, so it must outlive the socket. random may be left empty.
  GatewaySocket(Scheduler& scheduler, WebSocketFactory factory, Options options,
                Logger logger = Logger("GatewaySocket"), RandomSource random = {});
  ~GatewaySocket();
  // Copying is not allowed. The socket owns its connection and decoder through unique_ptr, and
  // listeners hold subscriptions to this one object.
  GatewaySocket(const GatewaySocket&) = delete;
  GatewaySocket& operator=(const GatewaySocket&) = delete;

  // [[nodiscard]] makes the compiler warn when the returned Subscription is dropped unused.
  [[nodiscard]] Subscription subscribe(Listener listener) {
    return listeners_.subscribe(std::move(listener));
  }
  // Drops every listener (the socket is being replaced).
  void removeAllListeners() { listeners_.clear(); }

  void connect();
  // The defaults give a normal close (1000) that is not resumable. simulateNetworkDisconnect
  // passes 4000 with resumable set to true.
  void disconnect(int code = 1000, std::string reason = "Client disconnecting",
                  bool resumable = false);
  void reset(bool reconnect = true);
  void handleNetworkStatusChange(bool online);
  // Developer tool: a network loss the socket resumes from.
  void simulateNetworkDisconnect() { disconnect(4000, "Simulated network disconnect", true); }

  void updatePresence(const boost::json::object& presence);
  void updateVoiceState(boost::json::object payload);
  void requestGuildMembers(std::string guildId, std::optional<std::string> query,
                           std::optional<int> limit, std::vector<std::string> userIds,
                           std::optional<bool> presences, std::optional<std::string> nonce);
  void updateGuildSubscriptions(boost::json::value request);
  void setToken(std::string token) { options_.token = std::move(token); }

  GatewayState getState() const { return state_; }
  // Returns a reference into the socket, so it follows later changes and is valid only while the
  // socket lives.
  const std::optional<std::string>& getSessionId() const { return sessionId_; }
  std::int64_t getSequence() const { return sequence_; }
  bool isConnected() const;
  bool isConnecting() const { return state_ == GatewayState::Connecting; }
  bool canResume() const;
  const std::optional<std::int64_t>& lastHeartbeatAckAt() const { return lastAckAt_; }
  const Options& options() const { return options_; }

  // The delay before the next heartbeat for an interval.
  static std::int64_t nextHeartbeatDelay(double intervalMs, double random);
  // The URL the socket opens.
  static std::string buildUrl(const Options& options);

 private:
  void handleOpen();
  void handleMessage(std::string_view data, bool binary);
  void handleClose(int code, std::string reason, bool clean);
  void handleError(std::string message);
  void route(const std::shared_ptr<const boost::json::value>& frame);
  void connectionFailure();
  void authenticationFailure();
  void scheduleReconnect();

  void startHeartbeat(std::optional<double> intervalMs);
  void stopHeartbeat();
  void scheduleBeat();
  void sendHeartbeat(bool serverRequested);
  void failHeartbeat();
  void handleHeartbeatAck();

  void sendIdentify();
  void sendResume();
  bool send(std::int64_t op, boost::json::value data);
  // Moves the last sequence number for a dispatch frame.
  void trackSequence(const boost::json::object& frame);
  void clearSession();
  void disposeWebSocket();
  void setState(GatewayState state);
  void emit(GatewayEvent event);
  void flushEvents();
  std::int64_t randomBetween(std::int64_t low, std::int64_t high);

  Scheduler& scheduler_;
  WebSocketFactory factory_;
  Options options_;
  Logger logger_;
  RandomSource random_;
  ListenerList<GatewayEvent> listeners_;

  // The current connection, owned here. A reconnect replaces it instead of sharing it.
  std::unique_ptr<WebSocketConnection> webSocket_;
  std::unique_ptr<GatewayFrameDecoder> decoder_;
  GatewayState state_ = GatewayState::Disconnected;
  std::optional<std::string> sessionId_;
  std::int64_t sequence_ = 0;
  std::optional<std::int64_t> lastReconnectAttemptAt_;

  std::optional<double> heartbeatInterval_;
  TimerHandle heartbeatTimer_;
  TimerHandle heartbeatRetryTimer_;
  TimerHandle ackTimer_;
  bool awaitingAck_ = false;
  std::optional<std::int64_t> lastHeartbeatSentAt_;
  std::optional<std::int64_t> lastAckAt_;

  TimerHandle helloTimer_;
  TimerHandle reconnectTimer_;
  TimerHandle invalidSessionTimer_;
  bool userInitiatedDisconnect_ = false;
  bool reconnectImmediately_ = false;
  ExponentialBackoff backoff_;

  // Events waiting to reach listeners. flushTimer_ is the zero-delay timer described in the class
  // comment, and flushEvents drains this queue in order.
  std::deque<GatewayEvent> pending_;
  TimerHandle flushTimer_;
  // Lets handlers notice that a listener destroyed the socket.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace nerix
