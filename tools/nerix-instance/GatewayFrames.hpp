#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

namespace nerix::instance {

// Gateway opcodes used by the instance.
enum class GatewayOp : int {
  Dispatch = 0,
  Heartbeat = 1,
  Identify = 2,
  PresenceUpdate = 3,
  VoiceStateUpdate = 4,
  VoiceServerPing = 5,
  Resume = 6,
  Reconnect = 7,
  RequestGuildMembers = 8,
  InvalidSession = 9,
  Hello = 10,
  HeartbeatAck = 11,
  GatewayError = 12,
  LazyRequest = 14,
};

// Close codes of the service.
namespace gateway_close {
inline constexpr std::uint16_t kUnknownError = 4000;
inline constexpr std::uint16_t kUnknownOpcode = 4001;
inline constexpr std::uint16_t kDecodeError = 4002;
inline constexpr std::uint16_t kNotAuthenticated = 4003;
inline constexpr std::uint16_t kAuthenticationFailed = 4004;
inline constexpr std::uint16_t kAlreadyAuthenticated = 4005;
inline constexpr std::uint16_t kInvalidSeq = 4007;
inline constexpr std::uint16_t kInvalidApiVersion = 4012;
}  // namespace gateway_close

// Frame texts: every frame is {op, d, s, t}; `s` and `t` are null except on dispatches.
[[nodiscard]] std::string controlFrame(GatewayOp op, boost::json::value data);
[[nodiscard]] std::string dispatchFrame(std::string_view event, boost::json::value data,
                                        std::int64_t sequence);

}  // namespace nerix::instance
