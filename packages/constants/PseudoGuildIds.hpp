#pragma once

#include <string_view>

namespace nerix {

// The private context (DMs, group DMs, personal notes); also "the current user" in route paths.
inline constexpr std::string_view ME_GUILD_ID = "@me";
// The user's curated favourites, shown like a guild.
inline constexpr std::string_view FAVORITES_GUILD_ID = "@favorites";

}  // namespace nerix
