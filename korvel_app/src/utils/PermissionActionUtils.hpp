#pragma once

#include <optional>
#include <string>

#include "records/ChannelRecord.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelStore;
class GuildMemberStore;
class GuildStore;
class GuildVerificationStore;
class PermissionStore;
class RelationshipStore;
class UserStore;

// What views may offer the current user, derived from the cached permission sets, the guild
// access barrier and the guild's disabled operations.
namespace PermissionActionUtils {

// The stores the answers read from.
struct Sources {
  const UserStore& users;
  const GuildStore& guilds;
  const GuildMemberStore& members;
  const ChannelStore& channels;
  const RelationshipStore& relationships;
  const PermissionStore& permissions;
  const GuildVerificationStore& verification;
};

// The actions a message view offers for one message in its channel.
struct MessageActionPermissions {
  bool canSendMessages = false;
  bool canAddReactions = false;
  bool canEditMessage = false;
  bool canDeleteMessage = false;
  bool canDeleteAttachment = false;
  bool canPinMessage = false;
  bool canSuppressEmbeds = false;
  bool shouldRenderSuppressEmbeds = false;
  bool operator==(const MessageActionPermissions&) const = default;
};

// The actions a member view offers on a member of a guild.
struct MemberActionPermissions {
  bool canKick = false;
  bool canBan = false;
  bool canTimeout = false;
  bool canChangeNickname = false;
  bool operator==(const MemberActionPermissions&) const = default;
};

struct InviteCapability {
  bool canInvite = false;
  bool useVanityUrl = false;
  std::optional<std::string> vanityUrlCode;
  bool operator==(const InviteCapability&) const = default;
};

MessageActionPermissions getMessageActionPermissions(const MessageRecord& message,
                                                     const ChannelRecord& channel,
                                                     const Sources& sources);

// The send barrier of a channel's composer: never in the system DM; always in other private
// channels; in a guild channel only with SEND_MESSAGES, with sending switched on in the guild and
// with access through the guild's barrier (verification, timeout).
bool canSendMessages(const ChannelRecord& channel, const Sources& sources);

// Kick, ban and timeout need a target the current user outranks and never apply to oneself;
// the nickname needs CHANGE_NICKNAME for oneself and MANAGE_NICKNAMES for others.
MemberActionPermissions getMemberActionPermissions(Snowflake guildId, Snowflake targetUserId,
                                                   const Sources& sources);

// An ordinary invite with CREATE_INSTANT_INVITE in the channel; else the guild's vanity URL
// when the channel is open to @everyone; else none. No channel or guild, no invite.
InviteCapability getInviteCapability(std::optional<Snowflake> channelId,
                                     std::optional<Snowflake> guildId, const Sources& sources);

// A private channel is always visible; a guild channel with VIEW_CHANNEL.
bool isChannelVisible(const ChannelRecord& channel, const PermissionStore& permissions);

// A DM whose recipient is the local system user (id 0).
bool isSystemDM(const ChannelRecord& channel);

}  // namespace PermissionActionUtils
}  // namespace nerix
