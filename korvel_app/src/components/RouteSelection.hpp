#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nerix {

// What a client path selects: "/channels/<guild or @me>/<channel>/<message>".
struct RouteSelection {
  std::optional<std::string> guildId;
  std::optional<std::string> channelId;
  std::optional<std::string> messageId;

  // Home: the direct messages ("@me"), or no channel path at all.
  bool isHome() const { return !guildId || *guildId == "@me"; }
  static RouteSelection of(std::string_view path);
};

}  // namespace nerix
