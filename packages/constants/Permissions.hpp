/*
 * Permission bit constants, their display table and derived masks. Each constant is one bit of a
 * 64-bit set. PERMISSION_TABLE pairs each wire name with its bit and editor title, and
 * ALL_PERMISSIONS is built from that table. The static_asserts pin all three masks, so a change to
 * any bit, row or mask list fails to compile until the expected total is updated.
 */
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// One bit per permission; a permission set is an unsigned 64-bit integer, decimal text on the wire.
namespace nerix::Permissions {

using PermissionSet = std::uint64_t;

// Bit positions are not contiguous: 19, 31 to 36, 38, 39, 41, 42 and 44 to 50 are skipped. Walk
// PERMISSION_TABLE rather than shifting through 0 to 63.
inline constexpr PermissionSet CREATE_INSTANT_INVITE = 1ull << 0;
inline constexpr PermissionSet KICK_MEMBERS = 1ull << 1;
inline constexpr PermissionSet BAN_MEMBERS = 1ull << 2;
inline constexpr PermissionSet ADMINISTRATOR = 1ull << 3;
inline constexpr PermissionSet MANAGE_CHANNELS = 1ull << 4;
inline constexpr PermissionSet MANAGE_GUILD = 1ull << 5;
inline constexpr PermissionSet ADD_REACTIONS = 1ull << 6;
inline constexpr PermissionSet VIEW_AUDIT_LOG = 1ull << 7;
inline constexpr PermissionSet PRIORITY_SPEAKER = 1ull << 8;
inline constexpr PermissionSet STREAM = 1ull << 9;
inline constexpr PermissionSet VIEW_CHANNEL = 1ull << 10;
inline constexpr PermissionSet SEND_MESSAGES = 1ull << 11;
inline constexpr PermissionSet SEND_TTS_MESSAGES = 1ull << 12;
inline constexpr PermissionSet MANAGE_MESSAGES = 1ull << 13;
inline constexpr PermissionSet EMBED_LINKS = 1ull << 14;
inline constexpr PermissionSet ATTACH_FILES = 1ull << 15;
inline constexpr PermissionSet READ_MESSAGE_HISTORY = 1ull << 16;
inline constexpr PermissionSet MENTION_EVERYONE = 1ull << 17;
inline constexpr PermissionSet USE_EXTERNAL_EMOJIS = 1ull << 18;
inline constexpr PermissionSet CONNECT = 1ull << 20;
inline constexpr PermissionSet SPEAK = 1ull << 21;
inline constexpr PermissionSet MUTE_MEMBERS = 1ull << 22;
inline constexpr PermissionSet DEAFEN_MEMBERS = 1ull << 23;
inline constexpr PermissionSet MOVE_MEMBERS = 1ull << 24;
inline constexpr PermissionSet USE_VAD = 1ull << 25;
inline constexpr PermissionSet CHANGE_NICKNAME = 1ull << 26;
inline constexpr PermissionSet MANAGE_NICKNAMES = 1ull << 27;
inline constexpr PermissionSet MANAGE_ROLES = 1ull << 28;
inline constexpr PermissionSet MANAGE_WEBHOOKS = 1ull << 29;
inline constexpr PermissionSet MANAGE_EXPRESSIONS = 1ull << 30;
inline constexpr PermissionSet USE_EXTERNAL_STICKERS = 1ull << 37;
inline constexpr PermissionSet MODERATE_MEMBERS = 1ull << 40;
inline constexpr PermissionSet CREATE_EXPRESSIONS = 1ull << 43;
inline constexpr PermissionSet PIN_MESSAGES = 1ull << 51;
inline constexpr PermissionSet BYPASS_SLOWMODE = 1ull << 52;
inline constexpr PermissionSet UPDATE_RTC_REGION = 1ull << 53;

// One row of the permission editor: `name` matches the constant's identifier and `value` its bit.
struct PermissionInfo {
  std::string_view name;
  PermissionSet value;
  std::string_view title;  // what the permission editor shows
};

// One row per constant above, in bit order. If the declared size exceeded the rows given, the
// extra slots would hold a zero bit and empty strings.
inline constexpr std::array<PermissionInfo, 36> PERMISSION_TABLE{{
    {"CREATE_INSTANT_INVITE", CREATE_INSTANT_INVITE, "Create Invite Links"},
    {"KICK_MEMBERS", KICK_MEMBERS, "Kick Members"},
    {"BAN_MEMBERS", BAN_MEMBERS, "Ban Members"},
    {"ADMINISTRATOR", ADMINISTRATOR, "Administrator"},
    {"MANAGE_CHANNELS", MANAGE_CHANNELS, "Manage Channels"},
    {"MANAGE_GUILD", MANAGE_GUILD, "Manage Community"},
    {"ADD_REACTIONS", ADD_REACTIONS, "Add Reactions"},
    {"VIEW_AUDIT_LOG", VIEW_AUDIT_LOG, "View Activity Log"},
    {"PRIORITY_SPEAKER", PRIORITY_SPEAKER, "Priority Speaker"},
    {"STREAM", STREAM, "Stream Video"},
    {"VIEW_CHANNEL", VIEW_CHANNEL, "View Channel"},
    {"SEND_MESSAGES", SEND_MESSAGES, "Send Messages"},
    {"SEND_TTS_MESSAGES", SEND_TTS_MESSAGES, "Send TTS Messages"},
    {"MANAGE_MESSAGES", MANAGE_MESSAGES, "Manage Messages"},
    {"EMBED_LINKS", EMBED_LINKS, "Embed Links"},
    {"ATTACH_FILES", ATTACH_FILES, "Attach Files"},
    {"READ_MESSAGE_HISTORY", READ_MESSAGE_HISTORY, "Read Message History"},
    {"MENTION_EVERYONE", MENTION_EVERYONE, "Use @everyone/@here and @roles"},
    {"USE_EXTERNAL_EMOJIS", USE_EXTERNAL_EMOJIS, "Use External Emoji"},
    {"CONNECT", CONNECT, "Connect (Join Voice)"},
    {"SPEAK", SPEAK, "Speak"},
    {"MUTE_MEMBERS", MUTE_MEMBERS, "Mute Members"},
    {"DEAFEN_MEMBERS", DEAFEN_MEMBERS, "Deafen Members"},
    {"MOVE_MEMBERS", MOVE_MEMBERS, "Move Members"},
    {"USE_VAD", USE_VAD, "Use Voice Activity"},
    {"CHANGE_NICKNAME", CHANGE_NICKNAME, "Change Own Nickname"},
    {"MANAGE_NICKNAMES", MANAGE_NICKNAMES, "Manage Nicknames"},
    {"MANAGE_ROLES", MANAGE_ROLES, "Manage Roles"},
    {"MANAGE_WEBHOOKS", MANAGE_WEBHOOKS, "Manage Webhooks"},
    {"MANAGE_EXPRESSIONS", MANAGE_EXPRESSIONS, "Manage Emoji & Stickers"},
    {"USE_EXTERNAL_STICKERS", USE_EXTERNAL_STICKERS, "Use External Stickers"},
    {"MODERATE_MEMBERS", MODERATE_MEMBERS, "Timeout Members"},
    {"CREATE_EXPRESSIONS", CREATE_EXPRESSIONS, "Create Emoji & Stickers"},
    {"PIN_MESSAGES", PIN_MESSAGES, "Pin Messages"},
    {"BYPASS_SLOWMODE", BYPASS_SLOWMODE, "Bypass Slowmode"},
    {"UPDATE_RTC_REGION", UPDATE_RTC_REGION, "Set Voice Region"},
}};

// Title of MANAGE_CHANNELS when the editor edits a single channel.
inline constexpr std::string_view MANAGE_CHANNEL_SINGLE_TITLE = "Manage Channel";

// ORs the listed bits; an empty list gives 0 and duplicates change nothing. Being constexpr, it
// fills the masks below at compile time.
constexpr PermissionSet combine(std::initializer_list<PermissionSet> bits) {
  PermissionSet all = 0;
  for (const auto bit : bits) all |= bit;
  return all;
}

// Only bits with a table row count, so a new constant without a row stays out of ALL_PERMISSIONS.
constexpr PermissionSet allOfTable() {
  PermissionSet all = 0;
  for (const auto& info : PERMISSION_TABLE) all |= info.value;
  return all;
}

inline constexpr PermissionSet ALL_PERMISSIONS = allOfTable();

// The base of the computation in a guild without an @everyone role.
inline constexpr PermissionSet DEFAULT_PERMISSIONS =
    combine({CREATE_INSTANT_INVITE, ADD_REACTIONS, STREAM, VIEW_CHANNEL, SEND_MESSAGES, EMBED_LINKS,
             ATTACH_FILES, READ_MESSAGE_HISTORY, USE_EXTERNAL_EMOJIS, CONNECT, SPEAK, USE_VAD,
             CHANGE_NICKNAME, USE_EXTERNAL_STICKERS, CREATE_EXPRESSIONS});

// Withheld in a guild that requires two-factor authentication while the user has none.
inline constexpr PermissionSet ELEVATED_PERMISSIONS =
    combine({KICK_MEMBERS, BAN_MEMBERS, ADMINISTRATOR, MANAGE_CHANNELS, MANAGE_GUILD, MANAGE_ROLES,
             MANAGE_MESSAGES, MANAGE_WEBHOOKS, MANAGE_EXPRESSIONS, MODERATE_MEMBERS});

// Pinned totals: adding, removing or moving a bit in the table or in either combine list changes a
// sum and stops the build here.
static_assert(ALL_PERMISSIONS == 15772633886359551ull);
static_assert(DEFAULT_PERMISSIONS == 8933636165185ull);
static_assert(ELEVATED_PERMISSIONS == 1101390684222ull);

// Reads a permission set from its wire text (unsigned decimal); nullopt for anything else.
std::optional<PermissionSet> parsePermissionSet(std::string_view text);

// True only when every bit of `permission` is in `set`. has(VIEW_CHANNEL | SEND_MESSAGES,
// VIEW_CHANNEL) is true, has(VIEW_CHANNEL, VIEW_CHANNEL | SEND_MESSAGES) is false, and a
// `permission` of 0 is always true.
constexpr bool has(PermissionSet set, PermissionSet permission) {
  return (set & permission) == permission;
}

}  // namespace nerix::Permissions
