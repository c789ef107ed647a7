#pragma once

#include <cstdint>

#include "InstanceModel.hpp"

namespace nerix::instance {

// Permission bits as they travel on the wire (decimal strings of these values).
namespace permission {
inline constexpr std::uint64_t kCreateInstantInvite = 1ull << 0;
inline constexpr std::uint64_t kKickMembers = 1ull << 1;
inline constexpr std::uint64_t kBanMembers = 1ull << 2;
inline constexpr std::uint64_t kAdministrator = 1ull << 3;
inline constexpr std::uint64_t kManageChannels = 1ull << 4;
inline constexpr std::uint64_t kManageGuild = 1ull << 5;
inline constexpr std::uint64_t kAddReactions = 1ull << 6;
inline constexpr std::uint64_t kViewChannel = 1ull << 10;
inline constexpr std::uint64_t kSendMessages = 1ull << 11;
inline constexpr std::uint64_t kManageMessages = 1ull << 13;
inline constexpr std::uint64_t kAttachFiles = 1ull << 15;
inline constexpr std::uint64_t kReadMessageHistory = 1ull << 16;
inline constexpr std::uint64_t kMentionEveryone = 1ull << 17;
inline constexpr std::uint64_t kMuteMembers = 1ull << 22;
inline constexpr std::uint64_t kDeafenMembers = 1ull << 23;
inline constexpr std::uint64_t kChangeNickname = 1ull << 26;
inline constexpr std::uint64_t kManageNicknames = 1ull << 27;
inline constexpr std::uint64_t kManageRoles = 1ull << 28;
inline constexpr std::uint64_t kModerateMembers = 1ull << 40;
inline constexpr std::uint64_t kPinMessages = 1ull << 51;
inline constexpr std::uint64_t kBypassSlowmode = 1ull << 52;
// Every assigned bit.
inline constexpr std::uint64_t kAll = 15772633886359551ull;
// The @everyone permissions of a new guild.
inline constexpr std::uint64_t kDefault = 8933636165185ull;
}  // namespace permission

// A user's permissions in a guild, or in one of its channels when `channel` is given: the owner
// has every permission; otherwise the @everyone role, OR the member's roles; ADMINISTRATOR gives
// every permission and skips the overwrites; otherwise the channel's @everyone overwrite, then
// the member's role overwrites combined (all denies, then all allows), then the member's own
// overwrite. A user who is not a member has none.
[[nodiscard]] std::uint64_t computePermissions(const Guild& guild, Snowflake userId,
                                               const Channel* channel = nullptr);

// The highest position among the member's roles (0, the @everyone position, without roles).
[[nodiscard]] int highestRolePosition(const Guild& guild, Snowflake userId);

}  // namespace nerix::instance
