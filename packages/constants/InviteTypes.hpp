/*
 * Numeric invite kinds, consecutive from 0.
 */
#pragma once

namespace nerix::InviteTypes {

inline constexpr int GUILD = 0;
inline constexpr int GROUP_DM = 1;
inline constexpr int EMOJI_PACK = 2;
inline constexpr int STICKER_PACK = 3;

}  // namespace nerix::InviteTypes
