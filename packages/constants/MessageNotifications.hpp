#pragma once

// Notification level of a guild, category or channel setting.
namespace nerix::MessageNotifications {

inline constexpr int NULL_LEVEL = -1;  // no channel-level value ("NULL" on the wire tables)
inline constexpr int ALL_MESSAGES = 0;
inline constexpr int ONLY_MENTIONS = 1;
inline constexpr int NO_MESSAGES = 2;
inline constexpr int INHERIT = 3;  // take the level from the guild's default

}  // namespace nerix::MessageNotifications
