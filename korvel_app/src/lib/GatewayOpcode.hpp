#pragma once

#include <cstdint>

namespace nerix {

// Opcodes of gateway frames. There is no opcode 13.
enum class GatewayOpcode : std::int64_t {
  DISPATCH = 0,
  HEARTBEAT = 1,
  IDENTIFY = 2,
  PRESENCE_UPDATE = 3,
  VOICE_STATE_UPDATE = 4,
  VOICE_SERVER_PING = 5,
  RESUME = 6,
  RECONNECT = 7,
  REQUEST_GUILD_MEMBERS = 8,
  INVALID_SESSION = 9,
  HELLO = 10,
  HEARTBEAT_ACK = 11,
  GATEWAY_ERROR = 12,
  LAZY_REQUEST = 14,
};

// Close codes of the service; there is no 4006.
namespace GatewayCloseCodes {
inline constexpr int NORMAL = 1000;
inline constexpr int UNKNOWN_ERROR = 4000;
inline constexpr int UNKNOWN_OPCODE = 4001;
inline constexpr int DECODE_ERROR = 4002;
inline constexpr int NOT_AUTHENTICATED = 4003;
inline constexpr int AUTHENTICATION_FAILED = 4004;
inline constexpr int ALREADY_AUTHENTICATED = 4005;
inline constexpr int INVALID_SEQ = 4007;
inline constexpr int RATE_LIMITED = 4008;
inline constexpr int SESSION_TIMEOUT = 4009;
inline constexpr int INVALID_SHARD = 4010;
inline constexpr int SHARDING_REQUIRED = 4011;
inline constexpr int INVALID_API_VERSION = 4012;
}  // namespace GatewayCloseCodes

// Identify flags: the client accepts reactions batched into "MESSAGE_REACTION_ADD_MANY".
inline constexpr std::int64_t DEBOUNCE_MESSAGE_REACTIONS = 2;

}  // namespace nerix
