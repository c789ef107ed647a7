/*
 * Integer and string constants for user accounts and settings. UserFlags, FriendSourceFlags,
 * IncomingCallFlags and GroupDmAddPermissionFlags are bits combined with OR. The other integer
 * groups hold single values compared with ==, and ThemeTypes holds setting text.
 */
#pragma once

#include <string_view>

// The user vocabularies: account flags, relationships and the settings' enumerations.
namespace nerix {

namespace UserFlags {
// Bits of an account's flags; for example, flags of 5 carry STAFF and PARTNER.
inline constexpr int STAFF = 1;
inline constexpr int CTP_MEMBER = 2;
inline constexpr int PARTNER = 4;
inline constexpr int BUG_HUNTER = 8;
inline constexpr int FRIENDLY_BOT = 16;
inline constexpr int FRIENDLY_BOT_MANUAL_APPROVAL = 32;
}  // namespace UserFlags

namespace AuthenticatorTypes {
inline constexpr int TOTP = 0;
inline constexpr int SMS = 1;
inline constexpr int WEBAUTHN = 2;
}  // namespace AuthenticatorTypes

namespace RelationshipTypes {
// Starts at 1; no constant in this group is 0.
inline constexpr int FRIEND = 1;
inline constexpr int BLOCKED = 2;
inline constexpr int INCOMING_REQUEST = 3;
inline constexpr int OUTGOING_REQUEST = 4;
}  // namespace RelationshipTypes

namespace ThemeTypes {
inline constexpr std::string_view DARK = "dark";
inline constexpr std::string_view COAL = "coal";
inline constexpr std::string_view LIGHT = "light";
inline constexpr std::string_view SYSTEM = "system";
}  // namespace ThemeTypes

namespace TimeFormatTypes {
inline constexpr int AUTO = 0;
inline constexpr int TWELVE_HOUR = 1;
inline constexpr int TWENTY_FOUR_HOUR = 2;
}  // namespace TimeFormatTypes

namespace StickerAnimationOptions {
inline constexpr int ALWAYS_ANIMATE = 0;
inline constexpr int ANIMATE_ON_INTERACTION = 1;
inline constexpr int NEVER_ANIMATE = 2;
}  // namespace StickerAnimationOptions

namespace RenderSpoilers {
inline constexpr int ALWAYS = 0;
inline constexpr int ON_CLICK = 1;
inline constexpr int IF_MODERATOR = 2;
}  // namespace RenderSpoilers

namespace FriendSourceFlags {
// Combined with OR; for example, 3 is MUTUAL_FRIENDS | MUTUAL_GUILDS.
inline constexpr int MUTUAL_FRIENDS = 1;
inline constexpr int MUTUAL_GUILDS = 2;
inline constexpr int NO_RELATION = 4;
}  // namespace FriendSourceFlags

namespace IncomingCallFlags {
// The five names shared with GroupDmAddPermissionFlags have the same bits here, and
// SILENT_EVERYONE adds 32. For example, 5 is FRIENDS_OF_FRIENDS | EVERYONE.
inline constexpr int FRIENDS_OF_FRIENDS = 1;
inline constexpr int GUILD_MEMBERS = 2;
inline constexpr int EVERYONE = 4;
inline constexpr int FRIENDS_ONLY = 8;
inline constexpr int NOBODY = 16;
inline constexpr int SILENT_EVERYONE = 32;
}  // namespace IncomingCallFlags

namespace GroupDmAddPermissionFlags {
inline constexpr int FRIENDS_OF_FRIENDS = 1;
inline constexpr int GUILD_MEMBERS = 2;
inline constexpr int EVERYONE = 4;
inline constexpr int FRIENDS_ONLY = 8;
inline constexpr int NOBODY = 16;
}  // namespace GroupDmAddPermissionFlags

}  // namespace nerix
