/*
 * Integer and string constants for guild settings, grouped by namespace. The verification, MFA,
 * content filter, NSFW, alignment and join source groups hold single values compared with ==. The
 * system channel, operation, profile and folder groups are bits combined with OR. Features and
 * folder icons are wire text matched exactly.
 */
#pragma once

#include <array>
#include <string_view>

// The guild vocabularies shared by records, stores and views.
namespace nerix {

namespace GuildVerificationLevels {
inline constexpr int NONE = 0;
inline constexpr int LOW = 1;
inline constexpr int MEDIUM = 2;
inline constexpr int HIGH = 3;
inline constexpr int VERY_HIGH = 4;
}  // namespace GuildVerificationLevels

namespace GuildMfaLevels {
inline constexpr int NONE = 0;
inline constexpr int ELEVATED = 1;
}  // namespace GuildMfaLevels

namespace GuildExplicitContentFilters {
inline constexpr int DISABLED = 0;
inline constexpr int MEMBERS_WITHOUT_ROLES = 1;
inline constexpr int ALL_MEMBERS = 2;
}  // namespace GuildExplicitContentFilters

namespace GuildNsfwLevels {
inline constexpr int DEFAULT = 0;
inline constexpr int EXPLICIT = 1;
inline constexpr int SAFE = 2;
inline constexpr int AGE_RESTRICTED = 3;
}  // namespace GuildNsfwLevels

namespace GuildSplashCardAlignments {
inline constexpr int CENTER = 0;  // default
inline constexpr int LEFT = 1;
inline constexpr int RIGHT = 2;
}  // namespace GuildSplashCardAlignments

namespace SystemChannelFlags {
// A bit of the system channel flags; test it with & rather than ==.
inline constexpr int SUPPRESS_JOIN_NOTIFICATIONS = 1;
}  // namespace SystemChannelFlags

// Bits of a guild's `disabled_operations`: a set bit switches the operation off guild-wide.
namespace GuildOperations {
// Bits combine: a disabled_operations of 6 (2 | 4) switches off EVERYONE_MENTIONS and
// TYPING_EVENTS and leaves the rest on.
inline constexpr int PUSH_NOTIFICATIONS = 1;
inline constexpr int EVERYONE_MENTIONS = 2;
inline constexpr int TYPING_EVENTS = 4;
inline constexpr int INSTANT_INVITES = 8;
inline constexpr int SEND_MESSAGE = 16;
inline constexpr int REACTIONS = 32;
inline constexpr int MEMBER_LIST_UPDATES = 64;
}  // namespace GuildOperations

// The member explicitly cleared the per-guild avatar or banner; the global one is hidden too.
namespace GuildMemberProfileFlags {
// Test each bit on its own; a value of 3 means both the avatar and the banner were cleared.
inline constexpr int AVATAR_UNSET = 1;
inline constexpr int BANNER_UNSET = 2;
}  // namespace GuildMemberProfileFlags

namespace JoinSourceTypes {
// One value per member, not a bit set, so compare it with ==.
inline constexpr int CREATOR = 0;
inline constexpr int INSTANT_INVITE = 1;
inline constexpr int VANITY_URL = 2;
inline constexpr int BOT_INVITE = 3;
inline constexpr int ADMIN_FORCE_ADD = 4;
}  // namespace JoinSourceTypes

namespace GuildFeatures {
// Matched as exact, case-sensitive text; each value is spelled the same as its constant's name.
inline constexpr std::string_view ANIMATED_ICON = "ANIMATED_ICON";
inline constexpr std::string_view ANIMATED_BANNER = "ANIMATED_BANNER";
inline constexpr std::string_view BANNER = "BANNER";
inline constexpr std::string_view DETACHED_BANNER = "DETACHED_BANNER";
inline constexpr std::string_view INVITE_SPLASH = "INVITE_SPLASH";
inline constexpr std::string_view INVITES_DISABLED = "INVITES_DISABLED";
inline constexpr std::string_view TEXT_CHANNEL_FLEXIBLE_NAMES = "TEXT_CHANNEL_FLEXIBLE_NAMES";
inline constexpr std::string_view MORE_EMOJI = "MORE_EMOJI";
inline constexpr std::string_view MORE_STICKERS = "MORE_STICKERS";
inline constexpr std::string_view UNLIMITED_EMOJI = "UNLIMITED_EMOJI";
inline constexpr std::string_view UNLIMITED_STICKERS = "UNLIMITED_STICKERS";
inline constexpr std::string_view EXPRESSION_PURGE_ALLOWED = "EXPRESSION_PURGE_ALLOWED";
inline constexpr std::string_view VANITY_URL = "VANITY_URL";
inline constexpr std::string_view DISCOVERABLE = "DISCOVERABLE";
inline constexpr std::string_view PARTNERED = "PARTNERED";
inline constexpr std::string_view VERIFIED = "VERIFIED";
inline constexpr std::string_view VIP_VOICE = "VIP_VOICE";
inline constexpr std::string_view UNAVAILABLE_FOR_EVERYONE = "UNAVAILABLE_FOR_EVERYONE";
inline constexpr std::string_view UNAVAILABLE_FOR_EVERYONE_BUT_STAFF =
    "UNAVAILABLE_FOR_EVERYONE_BUT_STAFF";
inline constexpr std::string_view VISIONARY = "VISIONARY";
inline constexpr std::string_view OPERATOR = "OPERATOR";
inline constexpr std::string_view LARGE_GUILD_OVERRIDE = "LARGE_GUILD_OVERRIDE";
inline constexpr std::string_view VERY_LARGE_GUILD = "VERY_LARGE_GUILD";
}  // namespace GuildFeatures

namespace GuildFolderFlags {
// A bit of a folder's flags, so test it with & since the value may carry other bits.
inline constexpr int SHOW_ICON_WHEN_COLLAPSED = 1;
}  // namespace GuildFolderFlags

namespace GuildFolderIcons {
inline constexpr std::string_view FOLDER = "folder";  // default
inline constexpr std::string_view STAR = "star";
inline constexpr std::string_view HEART = "heart";
inline constexpr std::string_view BOOKMARK = "bookmark";
inline constexpr std::string_view GAME_CONTROLLER = "game_controller";
inline constexpr std::string_view SHIELD = "shield";
inline constexpr std::string_view MUSIC_NOTE = "music_note";
}  // namespace GuildFolderIcons

}  // namespace nerix
