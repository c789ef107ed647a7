#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "lib/GatewayState.hpp"

namespace nerix {

// What a gateway socket tells its listeners. Frames are parsed once and shared by every event
// made from them.
struct GatewayEvent {
  enum class Kind {
    Connecting,
    Connected,
    Ready,
    Resumed,
    Dispatch,
    Message,
    Heartbeat,
    HeartbeatAck,
    StateChange,
    Disconnect,
    Error,
    GatewayError,
    NetworkStatusChange,
    FatalError,
    // The service refused the session (close 4004): the owner ends it.
    AuthenticationFailed,
  };

  Kind kind = Kind::Message;
  // Ready, Resumed, Dispatch, Message: the whole frame.
  std::shared_ptr<const boost::json::value> frame;
  // Dispatch: the event name ("t").
  std::string name;
  // StateChange.
  GatewayState newState = GatewayState::Disconnected;
  GatewayState oldState = GatewayState::Disconnected;
  // Disconnect: close code, reason and whether the closing handshake completed.
  int code = 0;
  std::string reason;
  bool clean = false;
  // Heartbeat: the sequence number sent.
  std::int64_t sequence = 0;
  // NetworkStatusChange.
  bool online = true;
  // GatewayError: code and message; Error: message.
  std::string errorCode;
  std::string message;
  // FatalError.
  std::exception_ptr error;

  // The payload ("d") of the frame; null when there is none.
  const boost::json::value& data() const;
};

}  // namespace nerix
