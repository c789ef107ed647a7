/*
 * Numeric channel types and two predicates over them. The predicates compare against the constants
 * directly, so a new type must also be added to TEXT_CHANNEL_TYPES and to the matching predicate.
 */
#pragma once

#include <array>

namespace nerix::ChannelTypes {

inline constexpr int GUILD_TEXT = 0;
inline constexpr int DM = 1;
inline constexpr int GUILD_VOICE = 2;
inline constexpr int GROUP_DM = 3;
inline constexpr int GUILD_CATEGORY = 4;
inline constexpr int GUILD_LINK = 998;
inline constexpr int DM_PERSONAL_NOTES = 999;

// Channel types that hold messages and accept a composer.
inline constexpr std::array<int, 4> TEXT_CHANNEL_TYPES{GUILD_TEXT, DM, DM_PERSONAL_NOTES, GROUP_DM};

// Tests the same four types as TEXT_CHANNEL_TYPES; the two must be kept in step.
constexpr bool isTextChannelType(int type) {
  return type == GUILD_TEXT || type == DM || type == DM_PERSONAL_NOTES || type == GROUP_DM;
}

constexpr bool isPrivateChannelType(int type) {
  return type == DM || type == GROUP_DM || type == DM_PERSONAL_NOTES;
}

}  // namespace nerix::ChannelTypes
