/*
 * Turns the stores' cached state into the yes/no answers that message, member and invite views
 * show for the current user. guildState gathers the guild-level facts (switched-off operations,
 * access barrier, timeout) once per call, and several flags share them; a channel without a guild
 * id gets the private defaults. canSendIn combines those facts with SEND_MESSAGES for both the
 * composer and the message view. Member actions go through PermissionUtils' role hierarchy before
 * kick, ban or timeout permissions are checked, and invites fall back to the guild's vanity code.
 */
#include "utils/PermissionActionUtils.hpp"

#include "constants/GuildEnumerations.hpp"
#include "constants/MessageTypes.hpp"
#include "constants/Permissions.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/GuildVerificationStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/UserStore.hpp"
#include "utils/PermissionUtils.hpp"

namespace nerix::PermissionActionUtils {

namespace {

// What a guild channel's answers share: the guild's switched-off operations, the barrier and
// the current user's timeout. A private channel has none of them.
struct GuildState {
  // The defaults are the private-channel answer: guildState returns them unchanged when the
  // channel has no guild id.
  bool isPrivate = true;
  bool sendingOff = false;
  bool reactionsOff = false;
  bool access = true;
  bool timedOut = false;
};

GuildState guildState(const ChannelRecord& channel, const Sources& sources) {
  GuildState state;
  const auto guildId = channel.guildId();
  if (!guildId) return state;
  state.isPrivate = false;
  // An unknown guild leaves both operations switched on; access and timeout are still asked of the
  // stores.
  if (const auto guild = sources.guilds.getGuild(*guildId)) {
    state.sendingOff = (guild->disabledOperations() & GuildOperations::SEND_MESSAGE) != 0;
    state.reactionsOff = (guild->disabledOperations() & GuildOperations::REACTIONS) != 0;
  }
  state.access = sources.verification.canAccessGuild(*guildId);
  // Without a signed-in user the timeout stays false.
  if (const auto me = sources.users.currentUserId()) {
    state.timedOut = sources.members.isUserTimedOut(*guildId, *me);
  }
  return state;
}

bool canSendIn(const ChannelRecord& channel, const GuildState& state, const Sources& sources) {
  // Refused ahead of the private shortcut, which would otherwise answer true for a DM without a
  // guild id.
  if (isSystemDM(channel)) return false;
  if (state.isPrivate) return true;
  return !state.sendingOff && sources.permissions.can(Permissions::SEND_MESSAGES, channel) &&
         state.access;
}

// A context carrying only the guild id, for guild-wide checks such as kick and ban.
PermissionStore::Context guildContext(Snowflake guildId) {
  PermissionStore::Context context;
  context.guildId = guildId;
  return context;
}

}  // namespace

bool isSystemDM(const ChannelRecord& channel) {
  return channel.isDM() && channel.getRecipientId() == Snowflake(0);
}

MessageActionPermissions getMessageActionPermissions(const MessageRecord& message,
                                                     const ChannelRecord& channel,
                                                     const Sources& sources) {
  // Gathered once so every flag below reads the same guild state.
  const GuildState state = guildState(channel, sources);
  const bool systemDM = isSystemDM(channel);
  // A local message turns off sending and reactions from its view, whatever the channel allows.
  const bool local = message.type() == MessageTypes::CLIENT_SYSTEM;
  const auto me = sources.users.currentUserId();
  // False when no one is signed in or the message has no author, so author-only actions stay off.
  const bool mine = me && message.author() && message.isAuthor(*me);
  // Reactions are withheld on messages by a blocked author.
  const bool authorBlocked =
      message.author() && sources.relationships.isBlocked(message.author()->id());
  const auto can = [&](Permissions::PermissionSet mask) {
    return sources.permissions.can(mask, channel);
  };

  MessageActionPermissions flags;
  // Example: in a guild channel where the guild switched sending off, this is false even with
  // SEND_MESSAGES.
  flags.canSendMessages = !local && canSendIn(channel, state, sources);
  // In a private channel only the local, system-DM and blocked checks matter; in a guild it also
  // needs reactions switched on, ADD_REACTIONS, access and no timeout.
  flags.canAddReactions =
      !local && !systemDM && !authorBlocked &&
      (state.isPrivate ||
       (!state.reactionsOff && can(Permissions::ADD_REACTIONS) && state.access && !state.timedOut));
  // Only the author edits, and only while the guild has sending switched on; sendingOff is always
  // false in private channels.
  flags.canEditMessage = !systemDM && !state.sendingOff && mine;
  // Others' messages need MANAGE_MESSAGES, which is never consulted in a private channel; there
  // only the author deletes.
  flags.canDeleteMessage = !systemDM && MessageTypes::isDeletableMessageType(message.type()) &&
                           !state.sendingOff &&
                           (mine || (!state.isPrivate && can(Permissions::MANAGE_MESSAGES)));
  flags.canDeleteAttachment = !systemDM && !state.sendingOff && mine;
  // Any participant of a private channel may pin.
  flags.canPinMessage =
      !systemDM && !state.sendingOff && (state.isPrivate || can(Permissions::PIN_MESSAGES));
  // Reads canDeleteMessage, so it must stay after that assignment: in a guild, whoever may delete
  // a user message may also suppress its embeds.
  flags.canSuppressEmbeds = !systemDM && !state.sendingOff && message.isUserMessage() &&
                            (mine || (!state.isPrivate && flags.canDeleteMessage));
  // Shown only when there is something to toggle: embeds present, or already suppressed so they
  // can be restored.
  flags.shouldRenderSuppressEmbeds = message.isUserMessage() && flags.canSuppressEmbeds &&
                                     (message.suppressEmbeds() || !message.embeds().empty());
  return flags;
}

bool canSendMessages(const ChannelRecord& channel, const Sources& sources) {
  return canSendIn(channel, guildState(channel, sources), sources);
}

MemberActionPermissions getMemberActionPermissions(Snowflake guildId, Snowflake targetUserId,
                                                   const Sources& sources) {
  // All false when no one is signed in or the guild is not stored.
  MemberActionPermissions actions;
  const auto me = sources.users.currentUserId();
  const auto guild = sources.guilds.getGuild(guildId);
  if (!me || !guild) return actions;
  const auto context = guildContext(guildId);
  // On oneself only the nickname is offered; kick, ban and timeout stay false.
  if (targetUserId == *me) {
    actions.canChangeNickname = sources.permissions.can(Permissions::CHANGE_NICKNAME, context);
    return actions;
  }
  // Checked before the hierarchy, so renaming is offered even on a member the current user does
  // not outrank.
  actions.canChangeNickname = sources.permissions.can(Permissions::MANAGE_NICKNAMES, context);
  const PermissionUtils::PermissionSources lookups{sources.users, sources.guilds, sources.members};
  const bool manage = PermissionUtils::canManageTarget(lookups, guildId, targetUserId);
  // Outranking the target is required for kick, ban and timeout alike.
  if (!manage) return actions;
  actions.canKick = sources.permissions.can(Permissions::KICK_MEMBERS, context);
  actions.canBan = sources.permissions.can(Permissions::BAN_MEMBERS, context);
  // A member who may time others out cannot be timed out.
  actions.canTimeout = sources.permissions.can(Permissions::MODERATE_MEMBERS, context) &&
                       !PermissionUtils::hasPermissions(lookups, Permissions::MODERATE_MEMBERS,
                                                        targetUserId, *guild);
  return actions;
}

InviteCapability getInviteCapability(std::optional<Snowflake> channelId,
                                     std::optional<Snowflake> guildId, const Sources& sources) {
  InviteCapability capability;
  // Both ids are needed; a channel passed without a guild id gets no invite.
  if (!channelId || !guildId) return capability;
  const auto channel = sources.channels.getChannel(*channelId);
  const auto guild = sources.guilds.getGuild(*guildId);
  if (!channel || !guild) return capability;
  // An ordinary invite takes precedence, and vanityUrlCode then stays empty.
  if (sources.permissions.can(Permissions::CREATE_INSTANT_INVITE, *channel)) {
    capability.canInvite = true;
    return capability;
  }
  const auto& vanity = guild->vanityURLCode();
  if (!vanity || vanity->empty()) return capability;
  // The @everyone overwrite carries the guild's id; the vanity link is not offered for a channel
  // @everyone is denied sight of.
  const auto* everyone = channel->getOverwrite(*guildId);
  if (everyone && Permissions::has(everyone->deny(), Permissions::VIEW_CHANNEL)) return capability;
  capability.canInvite = true;
  capability.useVanityUrl = true;
  capability.vanityUrlCode = vanity;
  return capability;
}

bool isChannelVisible(const ChannelRecord& channel, const PermissionStore& permissions) {
  // Private channels skip the permission store entirely.
  return channel.isPrivate() || permissions.can(Permissions::VIEW_CHANNEL, channel);
}

}  // namespace nerix::PermissionActionUtils
