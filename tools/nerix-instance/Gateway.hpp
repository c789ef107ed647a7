#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ApiExchange.hpp"
#include "GatewayLink.hpp"
#include "GatewaySession.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// The gateway's logic, free of any transport: the open sockets, the sessions behind them, what
// each client frame does, dispatches for model changes and the scripted gateway faults.
class Gateway {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kHeartbeatIntervalMs = 41250;
  // How long a session whose socket went away can still be resumed.
  static constexpr auto kResumeWindow = std::chrono::minutes(5);

  explicit Gateway(const InstanceModel& model);

  // A new socket opened with this query string: greets it with HELLO and returns its id. Bad
  // parameters close it instead ("v" other than 1: 4012; "encoding" other than "json" or
  // "compress" other than "none" or "zstd-stream": 4002).
  int open(std::shared_ptr<GatewayLink> link, std::string_view query);
  void receive(int socketId, std::string_view frame);
  // The socket is gone (either side closed it); its session stays resumable for a while.
  void closed(int socketId);

  // Dispatches an event to every session of the listed users, numbered and kept for a resume
  // like any dispatch (also sessions waiting for a resume).
  void dispatch(std::string_view event, const boost::json::value& data,
                const std::set<Snowflake>& users);
  // Signed-in sessions ended (logout): their gateway sessions end and sockets close with 4004.
  void authSessionsEnded(const std::vector<std::string>& idHashes);

  // POST /_control/gateway (one action object), GET and DELETE of the same path.
  [[nodiscard]] ApiResponse control(const ApiRequest& request);

 private:
  struct Socket {
    std::shared_ptr<GatewayLink> link;
    std::string sessionId;    // empty until IDENTIFY or RESUME succeeded
    bool compressed = false;  // every frame goes as a binary frame of one Zstandard frame
  };
  struct Session {
    GatewaySession state;
    std::string authSessionIdHash;  // the signed-in session that identified it
    int socketId = 0;               // 0 when no socket is attached
    Clock::time_point left{};       // when the socket went away
  };

  void identify(int socketId, Socket& socket, const boost::json::value& data);
  void resume(int socketId, Socket& socket, const boost::json::value& data);
  // The signed-in session of a token, unless it is refused; the socket is closed with 4004
  // otherwise.
  const AuthSession* authenticate(Socket& socket, const boost::json::value& token);
  void send(Session& session, std::string_view event, boost::json::value data);
  // Sends a frame text on the socket, compressed when the socket asked for it.
  static void deliver(const Socket& socket, std::string frame);
  void forgetExpiredSessions();
  ApiResponse act(const boost::json::value& action);
  [[nodiscard]] boost::json::object stateJson() const;

  const InstanceModel& model_;
  std::map<int, Socket> sockets_;
  std::map<std::string, Session, std::less<>> sessions_;
  std::set<std::string, std::less<>> refusedTokens_;
  bool acknowledgeHeartbeats_ = true;
  int nextSocketId_ = 1;
};

}  // namespace nerix::instance
