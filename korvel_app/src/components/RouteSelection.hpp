#pragma once

#include <optional>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix {

class NavigationStore;

// What the current address selects, as the views read it: the guild part ("@me", a guild id),
// the channel and the message.
struct RouteSelection {
  std::optional<std::string> guildId;
  std::optional<Snowflake> channelId;
  std::optional<Snowflake> messageId;

  // Home: the direct messages ("@me"), or no channel route at all.
  bool isHome() const { return !guildId || *guildId == "@me"; }
  static RouteSelection of(const NavigationStore& navigation);
};

}  // namespace nerix
