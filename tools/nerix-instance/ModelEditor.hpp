#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "EntityBodies.hpp"
#include "Gateway.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// Every change of guilds, channels, roles, members, messages and relationships goes through
// here, whoever asks for it (a REST route after its permission checks, or the control surface):
// the model changes, then each session that can see the change gets its dispatch. An invalid
// change (an unknown entity, a parent that is not a category, a role of another guild) throws
// ApiFailure and changes nothing. Callers check who may make the change; this class does not.
class ModelEditor {
 public:
  ModelEditor(InstanceModel& model, Gateway& gateway);

  // A new guild owned by `ownerId`, with an @everyone role and a text channel; GUILD_CREATE
  // to the owner.
  boost::json::object createGuild(Snowflake ownerId, const std::string& name);
  boost::json::object updateGuild(Snowflake guildId, const GuildPatch& patch);
  // GUILD_DELETE to every member.
  void deleteGuild(Snowflake guildId);

  boost::json::object createChannel(Snowflake guildId, ChannelType type, const ChannelPatch& patch);
  boost::json::object updateChannel(Snowflake channelId, const ChannelPatch& patch);
  // A guild channel: CHANNEL_DELETE to every member (a category's channels lose their parent
  // first, each with CHANNEL_UPDATE). Returns the channel as it was.
  boost::json::object deleteChannel(Snowflake channelId);
  // A private channel left by `userId`: a DM is closed for them only (it comes back with the
  // next message), a group DM loses them as a recipient. CHANNEL_DELETE to them.
  boost::json::object leavePrivateChannel(Snowflake channelId, Snowflake userId);
  // Group DM recipients: the user gets CHANNEL_CREATE / CHANNEL_DELETE, the others
  // CHANNEL_RECIPIENT_ADD / CHANNEL_RECIPIENT_REMOVE.
  void addRecipient(Snowflake channelId, Snowflake userId);
  void removeRecipient(Snowflake channelId, Snowflake userId);

  boost::json::object createRole(Snowflake guildId, const RolePatch& patch);
  boost::json::object updateRole(Snowflake guildId, Snowflake roleId, const RolePatch& patch);
  void deleteRole(Snowflake guildId, Snowflake roleId);

  // The new member gets GUILD_CREATE, the others GUILD_MEMBER_ADD.
  boost::json::object addMember(Snowflake guildId, Snowflake userId, const MemberPatch& patch);
  boost::json::object updateMember(Snowflake guildId, Snowflake userId, const MemberPatch& patch);
  // The others get GUILD_MEMBER_REMOVE, the removed user GUILD_DELETE.
  void removeMember(Snowflake guildId, Snowflake userId);

  // `replyTo`: a message of the same channel that the new one answers (400 when unknown).
  boost::json::object postMessage(Snowflake channelId, Snowflake authorId, std::string content,
                                  std::optional<std::string> nonce, std::uint64_t flags,
                                  std::optional<Snowflake> replyTo = std::nullopt,
                                  std::vector<Attachment> attachments = {},
                                  std::vector<Snowflake> stickerIds = {});
  // Sends every scheduled message whose time has come, as its author; one that can no longer be
  // sent (its channel went) is dropped.
  void deliverScheduledMessages();
  // A user's flags (1 marks staff); clients see them from their next sign-in.
  void setUserFlags(Snowflake userId, std::uint64_t flags);
  boost::json::object editMessage(Snowflake channelId, Snowflake messageId, std::string content);
  void deleteMessage(Snowflake channelId, Snowflake messageId);
  // Deletes the listed messages of the channel that exist; MESSAGE_DELETE_BULK with those.
  void deleteMessages(Snowflake channelId, const std::vector<Snowflake>& messageIds);
  void typing(Snowflake channelId, Snowflake userId);

  // Reactions. Each event goes to the users who can read the channel, and only when something
  // changed. A message holds reactions with at most this many emojis.
  static constexpr std::size_t kMaxReactionEmojis = 20;
  // MESSAGE_REACTION_ADD; false when the user had already reacted with the emoji. A new emoji
  // beyond the limit → 400 MAX_REACTIONS.
  bool addReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                   const ReactionEmoji& emoji);
  // MESSAGE_REACTION_REMOVE; false when the user had not reacted with the emoji.
  bool removeReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                      const ReactionEmoji& emoji);
  // MESSAGE_REACTION_REMOVE_EMOJI when anyone had reacted with the emoji.
  void removeEmojiReactions(Snowflake channelId, Snowflake messageId, const ReactionEmoji& emoji);
  // MESSAGE_REACTION_REMOVE_ALL when the message had reactions.
  void removeAllReactions(Snowflake channelId, Snowflake messageId);

  // Pins: MESSAGE_UPDATE (the whole message, with `pinned`), then CHANNEL_PINS_UPDATE with the
  // newest pin's time. Nothing happens when the message already was (or was not) pinned. Pins of
  // a channel get distinct times, so that paging by time never skips one.
  void pinMessage(Snowflake channelId, Snowflake messageId);
  void unpinMessage(Snowflake channelId, Snowflake messageId);

  // `type` Blocked blocks the target; any other type sends a friend request, or accepts an
  // incoming one. Each side gets RELATIONSHIP_ADD / RELATIONSHIP_REMOVE for its own view.
  void relate(Snowflake ownerId, Snowflake targetId, RelationshipType type);
  // Ends a friendship or request on both sides, or lifts a block on the owner's side.
  void unrelate(Snowflake ownerId, Snowflake targetId);

  // Who sees a change: the members of a guild; the users who can read a channel.
  [[nodiscard]] std::set<Snowflake> membersOf(const Guild& guild) const;
  [[nodiscard]] std::set<Snowflake> readersOf(const Channel& channel) const;

 private:
  Guild& guildOrFail(Snowflake guildId);
  Channel& channelOrFail(Snowflake channelId);
  const User& userOrFail(Snowflake userId) const;
  void applyChannelPatch(const Guild& guild, Channel& channel, const ChannelPatch& patch) const;
  void applyMemberPatch(const Guild& guild, Member& member, const MemberPatch& patch) const;
  void sendGuildCreate(const Guild& guild, Snowflake userId);
  void sendChannel(std::string_view event, const Channel& channel, const std::set<Snowflake>& to);
  [[nodiscard]] boost::json::object messageDispatch(
      const Message& message, std::optional<Snowflake> viewer = std::nullopt) const;
  // MESSAGE_UPDATE to the readers; with reactions each reader gets their own `me`.
  void sendMessageUpdate(const Channel& channel, const Message& message);
  Message& messageOrFail(Snowflake channelId, Snowflake messageId);
  // MESSAGE_UPDATE, then CHANNEL_PINS_UPDATE.
  void sendPinChange(const Channel& channel, const Message& message);
  // The members every reaction event carries.
  [[nodiscard]] boost::json::object reactionEvent(const Channel& channel,
                                                  const Message& message) const;
  void setRelationship(Snowflake ownerId, Snowflake targetId, RelationshipType type);
  void dropRelationship(Snowflake ownerId, Snowflake targetId);

  InstanceModel& model_;
  Gateway& gateway_;
};

}  // namespace nerix::instance
