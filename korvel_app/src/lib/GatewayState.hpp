/*
 * Lists the four gateway connection states and gives each an upper-case name. A value outside the
 * enum maps to "DISCONNECTED".
 */
#pragma once

#include <string_view>

namespace nerix {

enum class GatewayState { Disconnected, Connecting, Connected, Reconnecting };

constexpr std::string_view toString(GatewayState state) {
  switch (state) {
    case GatewayState::Disconnected:
      return "DISCONNECTED";
    case GatewayState::Connecting:
      return "CONNECTING";
    case GatewayState::Connected:
      return "CONNECTED";
    case GatewayState::Reconnecting:
      return "RECONNECTING";
  }
  return "DISCONNECTED";
}

}  // namespace nerix
