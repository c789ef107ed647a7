/*
 * Applies each change to the in-memory model and then tells the affected users through the
 * gateway. Public methods look up their targets with the OrFail helpers, which end the call
 * through failWith before anything changes. Most of them validate the whole request before
 * writing. They then mutate the model and dispatch events to recipient sets from membersOf,
 * readersOf or an explicit user. Where something is removed from or moved into the model, payloads
 * and recipient sets are built first, because references into the model are not used after
 * removal.
 */
#include "ModelEditor.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <chrono>
#include <iterator>

#include "Permissions.hpp"
#include "RequestBody.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// The 2000 limit is counted in code points by checkContent; the limit of 10 caps recipientIds in
// addRecipient.
constexpr std::size_t kMaxMessageLength = 2000;
constexpr std::size_t kMaxGroupDmRecipients = 10;

std::size_t codePoints(std::string_view utf8) {
  // Count the bytes that start a character; the JSON parser has already rejected bad UTF-8.
  std::size_t count = 0;
  // A byte whose top two bits are 10 continues a character, so only the others count: "é" is C3
  // A9, only C3 is counted, and the result is 1.
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

bool isBlank(std::string_view text) {
  // An empty string also counts as blank, since no non-space character is found.
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

void checkContent(std::string_view content) {
  // The length check comes first, so an over-long message made only of spaces reports the length
  // error, not the empty one.
  if (codePoints(content) > kMaxMessageLength) {
    failField("content", "BASE_TYPE_MAX_LENGTH", "Must be 2000 or fewer in length");
  }
  if (isBlank(content)) failWith(400, "CANNOT_SEND_EMPTY_MESSAGE", "Cannot send an empty message");
}

}  // namespace

ModelEditor::ModelEditor(InstanceModel& model, Gateway& gateway)
    : model_(model), gateway_(gateway) {}

std::set<Snowflake> ModelEditor::membersOf(const Guild& guild) const {
  std::set<Snowflake> users;
  // A set, so each user appears once in a dispatch's recipients.
  for (const auto& member : guild.members) users.insert(member.userId);
  return users;
}

std::set<Snowflake> ModelEditor::readersOf(const Channel& channel) const {
  // Private channels are read by their recipients; guild channels by each member for whom canRead
  // holds, and by nobody if the guild is not found.
  if (!channel.guildId) return {channel.recipientIds.begin(), channel.recipientIds.end()};
  std::set<Snowflake> users;
  if (const Guild* guild = model_.guild(*channel.guildId)) {
    for (const auto& member : guild->members) {
      if (model_.canRead(member.userId, channel)) users.insert(member.userId);
    }
  }
  return users;
}

Guild& ModelEditor::guildOrFail(Snowflake guildId) {
  Guild* guild = model_.mutableGuild(guildId);
  if (guild == nullptr) failWith(404, "UNKNOWN_GUILD", "Unknown guild");
  // The dereference relies on failWith not returning when the guild is missing; the other OrFail
  // helpers work the same way.
  return *guild;
}

Channel& ModelEditor::channelOrFail(Snowflake channelId) {
  Channel* channel = model_.mutableChannel(channelId);
  if (channel == nullptr) failWith(404, "UNKNOWN_CHANNEL", "Unknown channel");
  return *channel;
}

const User& ModelEditor::userOrFail(Snowflake userId) const {
  const User* user = model_.user(userId);
  if (user == nullptr) failWith(404, "UNKNOWN_USER", "Unknown user");
  return *user;
}

void ModelEditor::sendGuildCreate(const Guild& guild, Snowflake userId) {
  // The guild as READY carries it, with its own fields also at the top level, as a guild
  // payload would have them.
  json::object payload = guildReadyPayload(model_, guild, userId);
  for (const auto& [key, value] : guildPayload(guild)) {
    // Keys already in the READY form win; only the guild fields it lacks are added.
    if (!payload.contains(key)) payload[key] = value;
  }
  // Sent only to the one user concerned: the owner on creation, or the new member on joining.
  gateway_.dispatch("GUILD_CREATE", payload, {userId});
}

void ModelEditor::sendChannel(std::string_view event, const Channel& channel,
                              const std::set<Snowflake>& to) {
  gateway_.dispatch(event, channelPayload(model_, channel), to);
}

// Guilds.

json::object ModelEditor::createGuild(Snowflake ownerId, const std::string& name) {
  userOrFail(ownerId);
  // This length is counted in bytes, unlike message content, which is counted in code points.
  if (name.size() < 2 || name.size() > 100) {
    failField("name", "BASE_TYPE_BAD_LENGTH", "Must be between 2 and 100 in length");
  }
  Guild guild;
  guild.id = model_.nextId();
  guild.name = name;
  guild.ownerId = ownerId;
  Role everyone;
  // The @everyone role shares the guild's id; the other methods recognise it by role.id ==
  // guild.id.
  everyone.id = guild.id;
  everyone.name = "@everyone";
  everyone.permissions = permission::kDefault;
  guild.roles.push_back(everyone);
  Member owner;
  owner.userId = ownerId;
  // The owner joined when the guild was made, so the join time is derived from the guild id
  // through unixMsOf.
  owner.joinedAtMs = unixMsOf(guild.id);
  guild.members.push_back(owner);
  Channel general;
  general.id = model_.nextId();
  general.guildId = guild.id;
  general.name = "general";
  guild.systemChannelId = general.id;
  // The id is kept because guild is moved into the model; the stored copy is read back by id for
  // the event and the answer.
  const Snowflake id = guild.id;
  model_.addGuild(std::move(guild));
  model_.addChannel(std::move(general));
  const Guild& stored = *model_.guild(id);
  sendGuildCreate(stored, ownerId);
  // The caller gets the guild with its roles, besides the GUILD_CREATE dispatched to the owner.
  json::object answer = guildPayload(stored);
  answer["roles"] = rolesPayload(stored);
  return answer;
}

json::object ModelEditor::updateGuild(Snowflake guildId, const GuildPatch& patch) {
  Guild& guild = guildOrFail(guildId);
  const auto checkChannel = [&](const std::optional<std::optional<Snowflake>>& id,
                                const char* field, ChannelType type) {
    if (!id || !*id) return;
    const Channel* channel = model_.channel(**id);
    if (channel == nullptr || channel->guildId != guild.id || channel->type != type) {
      failField(field, "UNKNOWN_CHANNEL", "Must be a channel of this guild of the right type");
    }
  };
  // Both channel checks run before any field is written, so a bad id leaves the guild unchanged.
  checkChannel(patch.systemChannelId, "system_channel_id", ChannelType::GuildText);
  checkChannel(patch.afkChannelId, "afk_channel_id", ChannelType::GuildVoice);
  if (patch.name) guild.name = *patch.name;
  if (patch.description) guild.description = *patch.description;
  if (patch.systemChannelId) guild.systemChannelId = *patch.systemChannelId;
  if (patch.afkChannelId) guild.afkChannelId = *patch.afkChannelId;
  if (patch.afkTimeout) guild.afkTimeout = *patch.afkTimeout;
  if (patch.verificationLevel) guild.verificationLevel = *patch.verificationLevel;
  if (patch.defaultMessageNotifications) {
    guild.defaultMessageNotifications = *patch.defaultMessageNotifications;
  }
  json::object payload = guildPayload(guild);
  payload["roles"] = rolesPayload(guild);
  payload["emojis"] = emojisPayload(guild);
  payload["stickers"] = stickersPayload(guild);
  // Every member hears of the change, with roles, emojis and stickers filled in as in the answer.
  gateway_.dispatch("GUILD_UPDATE", payload, membersOf(guild));
  return payload;
}

void ModelEditor::deleteGuild(Snowflake guildId) {
  const Guild& guild = guildOrFail(guildId);
  // Recipients are gathered before removal, because guild refers into the model and is not used
  // after removeGuild.
  const std::set<Snowflake> members = membersOf(guild);
  model_.removeGuild(guildId);
  gateway_.dispatch("GUILD_DELETE", json::object{{"id", idText(guildId)}, {"unavailable", false}},
                    members);
}

// Channels.

void ModelEditor::applyChannelPatch(const Guild& guild, Channel& channel,
                                    const ChannelPatch& patch) const {
  // A parent must be a category of the same guild, and a category cannot take a parent itself; a
  // null parent id is not checked and clears parentId.
  if (patch.parentId && *patch.parentId) {
    const Channel* parent = model_.channel(**patch.parentId);
    if (parent == nullptr || parent->guildId != guild.id ||
        parent->type != ChannelType::GuildCategory || channel.type == ChannelType::GuildCategory) {
      failField("parent_id", "UNKNOWN_CHANNEL", "Must be a category of this guild");
    }
  }
  if (patch.overwrites) {
    // Role and user ids share one seen set, so a role and a user with the same id also count as a
    // duplicate.
    std::set<Snowflake> seen;
    for (const auto& overwrite : *patch.overwrites) {
      const bool known = overwrite.type == PermissionOverwrite::kRole
                             ? guild.role(overwrite.id) != nullptr
                             : model_.user(overwrite.id) != nullptr;
      if (!known) {
        failField("permission_overwrites", "UNKNOWN_ROLE",
                  "Names a role of another guild or an unknown user");
      }
      if (!seen.insert(overwrite.id).second) {
        failField("permission_overwrites", "DUPLICATE", "Names the same role or user twice");
      }
    }
  }
  // Fields are written only after every check has passed, so a failing patch changes nothing.
  if (patch.name) channel.name = *patch.name;
  if (patch.topic) channel.topic = *patch.topic;
  if (patch.position) channel.position = *patch.position;
  if (patch.parentId) channel.parentId = *patch.parentId;
  if (patch.overwrites) channel.overwrites = *patch.overwrites;
  if (patch.nsfw) channel.nsfw = *patch.nsfw;
  if (patch.rateLimitPerUser) channel.rateLimitPerUser = *patch.rateLimitPerUser;
  if (patch.bitrate) channel.bitrate = *patch.bitrate;
  if (patch.userLimit) channel.userLimit = *patch.userLimit;
}

json::object ModelEditor::createChannel(Snowflake guildId, ChannelType type,
                                        const ChannelPatch& patch) {
  const Guild& guild = guildOrFail(guildId);
  // The name is the one field a new channel must have; the rest of the patch is optional.
  if (!patch.name) failField("name", "BASE_TYPE_REQUIRED", "This field is required");
  Channel channel;
  channel.guildId = guild.id;
  channel.type = type;
  // The patch is applied before the id is assigned; its checks look at the channel's type and
  // guild, not its id.
  applyChannelPatch(guild, channel, patch);
  channel.id = model_.nextId();
  const Snowflake id = channel.id;
  model_.addChannel(std::move(channel));
  const Channel& stored = *model_.channel(id);
  // All guild members get CHANNEL_CREATE, whether or not they can read the channel.
  sendChannel("CHANNEL_CREATE", stored, membersOf(guild));
  return channelPayload(model_, stored);
}

json::object ModelEditor::updateChannel(Snowflake channelId, const ChannelPatch& patch) {
  Channel& channel = channelOrFail(channelId);
  if (!channel.guildId) {
    // Private channels: only a group DM's name changes.
    if (channel.type != ChannelType::GroupDm) {
      failWith(400, "CANNOT_EXECUTE_ON_DM", "Cannot execute action on a DM channel");
    }
    // The other fields of the patch are ignored for a group DM.
    if (patch.name) channel.name = *patch.name;
    sendChannel("CHANNEL_UPDATE", channel, readersOf(channel));
    return channelPayload(model_, channel);
  }
  const Guild& guild = *model_.guild(*channel.guildId);
  // Everyone who could read it before or can now hears of it, though every member sees the
  // channel list anyway.
  applyChannelPatch(guild, channel, patch);
  sendChannel("CHANNEL_UPDATE", channel, membersOf(guild));
  return channelPayload(model_, channel);
}

json::object ModelEditor::deleteChannel(Snowflake channelId) {
  Channel& channel = channelOrFail(channelId);
  if (!channel.guildId) {
    // Private channels are not deleted here; they are left through leavePrivateChannel.
    failWith(400, "CANNOT_EXECUTE_ON_DM", "Cannot execute action on a DM channel");
  }
  const Guild& guild = *model_.guild(*channel.guildId);
  const std::set<Snowflake> members = membersOf(guild);
  if (channel.type == ChannelType::GuildCategory) {
    // Children of a deleted category are kept and moved to the top level, each announced with
    // CHANNEL_UPDATE before the category's CHANNEL_DELETE.
    for (const Channel* child : model_.channelsOf(guild.id)) {
      if (child->parentId != channel.id) continue;
      Channel& orphan = *model_.mutableChannel(child->id);
      orphan.parentId.reset();
      sendChannel("CHANNEL_UPDATE", orphan, members);
    }
  }
  // The payload is built before removeChannel, after which channel is not used.
  json::object payload = channelPayload(model_, channel);
  // The guild stops pointing at the deleted channel as its system or AFK channel.
  if (guild.systemChannelId == channel.id) model_.mutableGuild(guild.id)->systemChannelId.reset();
  if (guild.afkChannelId == channel.id) model_.mutableGuild(guild.id)->afkChannelId.reset();
  model_.removeChannel(channelId);
  gateway_.dispatch("CHANNEL_DELETE", payload, members);
  return payload;
}

json::object ModelEditor::leavePrivateChannel(Snowflake channelId, Snowflake userId) {
  Channel& channel = channelOrFail(channelId);
  // Guild channels and users outside the recipient list get the same 403.
  if (channel.guildId || !containsId(channel.recipientIds, userId)) {
    failWith(403, "MISSING_ACCESS", "Missing access");
  }
  switch (channel.type) {
    case ChannelType::Dm: {
      // Closing a one-to-one DM only hides it for this user: the channel and its recipients stay,
      // and postMessage reopens it.
      channel.closedBy.insert(userId);
      json::object payload = channelPayload(model_, channel);
      gateway_.dispatch("CHANNEL_DELETE", payload, {userId});
      return payload;
    }
    case ChannelType::GroupDm: {
      // The payload is taken before removeRecipient changes the recipient list; removeRecipient
      // sends the events itself.
      json::object payload = channelPayload(model_, channel);
      removeRecipient(channelId, userId);
      return payload;
    }
    default:
      // Nothing is returned after this call, which relies on failWith not returning.
      failWith(400, "CANNOT_EXECUTE_ON_DM", "Cannot execute action on this channel");
  }
}

void ModelEditor::addRecipient(Snowflake channelId, Snowflake userId) {
  Channel& channel = channelOrFail(channelId);
  const User& user = userOrFail(userId);
  if (channel.type != ChannelType::GroupDm) {
    failWith(400, "CANNOT_EXECUTE_ON_DM", "Recipients can only be added to group DMs");
  }
  // Adding someone already present is a no-op, and this is checked before the size limit, so a
  // full group still accepts its own members.
  if (containsId(channel.recipientIds, userId)) return;
  if (channel.recipientIds.size() >= kMaxGroupDmRecipients) {
    failWith(400, "MAX_GROUP_DM_RECIPIENTS", "A group DM holds at most 10 recipients");
  }
  // The snapshot is taken before push_back, so the existing recipients get CHANNEL_RECIPIENT_ADD
  // while the new one gets the whole channel as CHANNEL_CREATE.
  const std::set<Snowflake> others(channel.recipientIds.begin(), channel.recipientIds.end());
  channel.recipientIds.push_back(userId);
  sendChannel("CHANNEL_CREATE", channel, {userId});
  gateway_.dispatch("CHANNEL_RECIPIENT_ADD",
                    json::object{{"channel_id", idText(channel.id)}, {"user", userPayload(user)}},
                    others);
}

void ModelEditor::removeRecipient(Snowflake channelId, Snowflake userId) {
  Channel& channel = channelOrFail(channelId);
  const User& user = userOrFail(userId);
  if (channel.type != ChannelType::GroupDm) {
    failWith(400, "CANNOT_EXECUTE_ON_DM", "Recipients can only be removed from group DMs");
  }
  if (!containsId(channel.recipientIds, userId)) {
    failWith(404, "UNKNOWN_USER", "Not a recipient of this channel");
  }
  // The payload still lists the leaving user, because it is built before the erase.
  const json::object payload = channelPayload(model_, channel);
  std::erase(channel.recipientIds, userId);
  // The owner passes to the next recipient; an empty group DM is gone.
  if (channel.ownerId == userId) {
    channel.ownerId =
        channel.recipientIds.empty() ? std::nullopt : std::optional(channel.recipientIds.front());
  }
  // The remaining recipients are copied before the channel may be removed, since channel is not
  // used after removeChannel.
  const std::set<Snowflake> others(channel.recipientIds.begin(), channel.recipientIds.end());
  if (channel.recipientIds.empty()) model_.removeChannel(channelId);
  // The leaver is told the channel is gone, and the rest hear who left; for an emptied group DM,
  // others is empty.
  gateway_.dispatch("CHANNEL_DELETE", payload, {userId});
  gateway_.dispatch("CHANNEL_RECIPIENT_REMOVE",
                    json::object{{"channel_id", idText(channelId)}, {"user", userPayload(user)}},
                    others);
}

// Roles.

json::object ModelEditor::createRole(Snowflake guildId, const RolePatch& patch) {
  Guild& guild = guildOrFail(guildId);
  // A new role comes in just above @everyone; the roles above it move up one place.
  std::vector<Snowflake> moved;
  // Example: roles at positions 1 and 2 move to 2 and 3, and the new role takes 1; @everyone,
  // which has the guild's id, is not moved.
  for (auto& role : guild.roles) {
    if (role.id != guild.id && role.position >= 1) {
      ++role.position;
      moved.push_back(role.id);
    }
  }
  Role role;
  role.id = model_.nextId();
  role.name = patch.name.value_or("new role");
  role.color = patch.color.value_or(0);
  role.permissions = patch.permissions.value_or(0);
  role.hoist = patch.hoist.value_or(false);
  role.mentionable = patch.mentionable.value_or(false);
  role.position = 1;
  // A copy goes into the guild; the local role is used for the payload below.
  guild.roles.push_back(role);
  const std::set<Snowflake> members = membersOf(guild);
  // Each moved role is announced before the new role is created.
  for (const Snowflake id : moved) {
    gateway_.dispatch(
        "GUILD_ROLE_UPDATE",
        json::object{{"guild_id", idText(guild.id)}, {"role", rolePayload(*guild.role(id))}},
        members);
  }
  const json::object payload = rolePayload(role);
  gateway_.dispatch("GUILD_ROLE_CREATE",
                    json::object{{"guild_id", idText(guild.id)}, {"role", payload}}, members);
  return payload;
}

json::object ModelEditor::updateRole(Snowflake guildId, Snowflake roleId, const RolePatch& patch) {
  Guild& guild = guildOrFail(guildId);
  Role* role = guild.role(roleId);
  if (role == nullptr) failWith(404, "UNKNOWN_ROLE", "Unknown role");
  // @everyone may not be moved, and it keeps its name even when the patch has one; its other
  // fields can change.
  if (patch.position && role->id == guild.id) {
    failField("position", "INVALID_ROLE", "The @everyone role has no position to change");
  }
  if (patch.name && role->id != guild.id) role->name = *patch.name;
  if (patch.color) role->color = *patch.color;
  if (patch.permissions) role->permissions = *patch.permissions;
  if (patch.hoist) role->hoist = *patch.hoist;
  if (patch.mentionable) role->mentionable = *patch.mentionable;
  // The position is written as given; the positions of the other roles are not adjusted.
  if (patch.position) role->position = *patch.position;
  const json::object payload = rolePayload(*role);
  gateway_.dispatch("GUILD_ROLE_UPDATE",
                    json::object{{"guild_id", idText(guild.id)}, {"role", payload}},
                    membersOf(guild));
  return payload;
}

void ModelEditor::deleteRole(Snowflake guildId, Snowflake roleId) {
  Guild& guild = guildOrFail(guildId);
  // Asking to delete @everyone reports INVALID_REQUEST before the existence check runs.
  if (roleId == guild.id) failWith(400, "INVALID_REQUEST", "The @everyone role cannot be deleted");
  if (guild.role(roleId) == nullptr) failWith(404, "UNKNOWN_ROLE", "Unknown role");
  std::erase_if(guild.roles, [roleId](const Role& role) { return role.id == roleId; });
  // Receivers drop the role from members and overwrites themselves; so does the model.
  for (auto& member : guild.members) std::erase(member.roleIds, roleId);
  // Only role overwrites are dropped; a user overwrite with the same id stays.
  for (const Channel* channel : model_.channelsOf(guild.id)) {
    std::erase_if(model_.mutableChannel(channel->id)->overwrites,
                  [roleId](const PermissionOverwrite& overwrite) {
                    return overwrite.type == PermissionOverwrite::kRole && overwrite.id == roleId;
                  });
  }
  gateway_.dispatch("GUILD_ROLE_DELETE",
                    json::object{{"guild_id", idText(guild.id)}, {"role_id", idText(roleId)}},
                    membersOf(guild));
}

// Members.

void ModelEditor::applyMemberPatch(const Guild& guild, Member& member,
                                   const MemberPatch& patch) const {
  // Every role id is checked before any field is written; @everyone, which has the guild's id,
  // cannot be given explicitly.
  if (patch.roles) {
    for (const Snowflake roleId : *patch.roles) {
      if (roleId == guild.id || guild.role(roleId) == nullptr) {
        failField("roles", "UNKNOWN_ROLE", "Names a role this guild does not have");
      }
    }
  }
  if (patch.nick) member.nick = *patch.nick;
  if (patch.roles) {
    std::vector<Snowflake> roles;
    // Duplicates are dropped and first-seen order is kept: [5, 7, 5] becomes [5, 7].
    for (const Snowflake roleId : *patch.roles) {
      if (!containsId(roles, roleId)) roles.push_back(roleId);
    }
    member.roleIds = std::move(roles);
  }
  if (patch.mute) member.mute = *patch.mute;
  if (patch.deaf) member.deaf = *patch.deaf;
}

json::object ModelEditor::addMember(Snowflake guildId, Snowflake userId, const MemberPatch& patch) {
  Guild& guild = guildOrFail(guildId);
  userOrFail(userId);
  if (guild.member(userId) != nullptr) failWith(400, "INVALID_REQUEST", "Already a member");
  // Existing members are collected before the push, so they get GUILD_MEMBER_ADD while the
  // newcomer gets GUILD_CREATE instead.
  const std::set<Snowflake> others = membersOf(guild);
  Member member;
  member.userId = userId;
  // The join time comes from the model clock, in milliseconds since its epoch.
  member.joinedAtMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(model_.clock().now().time_since_epoch())
          .count();
  applyMemberPatch(guild, member, patch);
  guild.members.push_back(member);
  json::object payload = memberPayload(model_, member);
  payload["guild_id"] = idText(guild.id);
  sendGuildCreate(guild, userId);
  gateway_.dispatch("GUILD_MEMBER_ADD", payload, others);
  // The answer is a fresh member payload without guild_id, which only the dispatched copy carries;
  // updateMember answers the same way.
  return memberPayload(model_, member);
}

json::object ModelEditor::updateMember(Snowflake guildId, Snowflake userId,
                                       const MemberPatch& patch) {
  Guild& guild = guildOrFail(guildId);
  Member* member = guild.member(userId);
  if (member == nullptr) failWith(404, "UNKNOWN_MEMBER", "Unknown member");
  applyMemberPatch(guild, *member, patch);
  json::object payload = memberPayload(model_, *member);
  payload["guild_id"] = idText(guild.id);
  gateway_.dispatch("GUILD_MEMBER_UPDATE", payload, membersOf(guild));
  return memberPayload(model_, *member);
}

void ModelEditor::removeMember(Snowflake guildId, Snowflake userId) {
  Guild& guild = guildOrFail(guildId);
  if (guild.member(userId) == nullptr) failWith(404, "UNKNOWN_MEMBER", "Unknown member");
  // The owner is refused before the member list is touched, so a guild keeps its owner as a
  // member.
  if (guild.ownerId == userId) {
    failWith(400, "USER_OWNS_GUILDS", "The owner cannot leave or be removed from their guild");
  }
  const User& user = userOrFail(userId);
  std::erase_if(guild.members, [userId](const Member& member) { return member.userId == userId; });
  // The removed user sees the guild vanish; membersOf runs after the erase, so only the members
  // left hear GUILD_MEMBER_REMOVE.
  gateway_.dispatch("GUILD_DELETE", json::object{{"id", idText(guild.id)}, {"unavailable", false}},
                    {userId});
  gateway_.dispatch("GUILD_MEMBER_REMOVE",
                    json::object{{"guild_id", idText(guild.id)}, {"user", userPayload(user)}},
                    membersOf(guild));
}

// Messages.

json::object ModelEditor::messageDispatch(const Message& message,
                                          std::optional<Snowflake> viewer) const {
  // viewer is passed on to messagePayload; sendMessageUpdate builds one payload per reader when
  // the message has reactions.
  json::object payload = messagePayload(model_, message, viewer);
  // In a guild the author's member travels with the message, as receivers store it first.
  const Channel* channel = model_.channel(message.channelId);
  // No member is attached in private channels, or when the author is no longer a member.
  if (channel != nullptr && channel->guildId) {
    if (const Guild* guild = model_.guild(*channel->guildId)) {
      if (const Member* author = guild->member(message.authorId)) {
        payload["member"] = memberPayload(model_, *author, false);
      }
    }
  }
  return payload;
}

json::object ModelEditor::postMessage(Snowflake channelId, Snowflake authorId, std::string content,
                                      std::optional<std::string> nonce, std::uint64_t flags,
                                      std::optional<Snowflake> replyTo,
                                      std::vector<Attachment> attachments,
                                      std::vector<Snowflake> stickerIds) {
  Channel& channel = channelOrFail(channelId);
  userOrFail(authorId);
  // holdsMessages decides which channel types take messages; the others are refused before any
  // content check.
  if (!holdsMessages(channel.type)) {
    failWith(400, "CANNOT_SEND_MESSAGES_IN_NON_TEXT_CHANNEL",
             "Cannot send messages in a non-text channel");
  }
  // Files or stickers make a message without text.
  if ((attachments.empty() && stickerIds.empty()) || !content.empty()) checkContent(content);
  // A reply must name a message in this same channel.
  if (replyTo && model_.message(channel.id, *replyTo) == nullptr) {
    failField("message_reference", "UNKNOWN_MESSAGE", "Unknown message");
  }
  // A DM closed by a recipient comes back for them before the message arrives.
  const std::set<Snowflake> reopened = std::move(channel.closedBy);
  // A moved-from set is valid but unspecified, so it is cleared explicitly.
  channel.closedBy.clear();
  const Message& message =
      model_.postMessage(channel.id, authorId, std::move(content), std::move(nonce), flags, replyTo,
                         std::move(attachments), std::move(stickerIds));
  if (!reopened.empty()) sendChannel("CHANNEL_CREATE", channel, reopened);
  const json::object payload = messageDispatch(message);
  // The dispatched copy carries the author's member in guilds; the returned payload does not.
  gateway_.dispatch("MESSAGE_CREATE", payload, readersOf(channel));
  return messagePayload(model_, message);
}

void ModelEditor::setUserFlags(Snowflake userId, std::uint64_t flags) {
  userOrFail(userId);
  model_.setUserFlags(userId, flags);
}

void ModelEditor::deliverScheduledMessages() {
  const auto now =
      std::chrono::duration_cast<std::chrono::milliseconds>(model_.clock().now().time_since_epoch())
          .count();
  std::vector<Snowflake> due;
  // Due ids are collected first and handled in a second loop, so the collection is not changed
  // while it is being walked.
  for (const auto& [id, message] : model_.scheduledMessages()) {
    // The test is inclusive: a message scheduled for exactly now is due.
    if (message.scheduledAtMs <= now) due.push_back(id);
  }
  for (const Snowflake id : due) {
    // The message is taken out and removed before posting, so one that fails to post is dropped,
    // not retried.
    ScheduledMessage scheduled = std::move(*model_.mutableScheduledMessage(id));
    model_.removeScheduledMessage(id);
    NewMessage& message = scheduled.message;
    try {
      postMessage(scheduled.channelId, scheduled.authorId, std::move(message.content),
                  std::move(message.nonce), message.flags, message.replyTo,
                  std::move(message.attachments), std::move(message.stickerIds));
    } catch (const ApiFailure&) {
      // The channel or the answered message went meanwhile: nothing to send it to.
    }
  }
}

json::object ModelEditor::editMessage(Snowflake channelId, Snowflake messageId,
                                      std::string content) {
  const Channel& channel = channelOrFail(channelId);
  Message* message = model_.mutableMessage(channelId, messageId);
  if (message == nullptr) failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  // Edits get the full content check with no exception for files: editing to empty text fails even
  // on a message with attachments.
  checkContent(content);
  message->content = std::move(content);
  message->editedAtMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(model_.clock().now().time_since_epoch())
          .count();
  sendMessageUpdate(channel, *message);
  return messagePayload(model_, *message);
}

void ModelEditor::deleteMessage(Snowflake channelId, Snowflake messageId) {
  const Channel& channel = channelOrFail(channelId);
  // removeMessage reports whether anything was removed; false means an unknown message id.
  if (!model_.removeMessage(channelId, messageId)) {
    failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  }
  json::object payload{{"id", idText(messageId)}, {"channel_id", idText(channelId)}};
  if (channel.guildId) payload["guild_id"] = idText(*channel.guildId);
  gateway_.dispatch("MESSAGE_DELETE", payload, readersOf(channel));
}

void ModelEditor::deleteMessages(Snowflake channelId, const std::vector<Snowflake>& messageIds) {
  const Channel& channel = channelOrFail(channelId);
  json::array deleted;
  for (const Snowflake id : messageIds) {
    // Unknown ids are skipped silently; only removed ids are listed, and nothing is sent when none
    // were removed.
    if (model_.removeMessage(channelId, id)) deleted.emplace_back(idText(id));
  }
  if (deleted.empty()) return;
  json::object payload{{"ids", std::move(deleted)}, {"channel_id", idText(channelId)}};
  if (channel.guildId) payload["guild_id"] = idText(*channel.guildId);
  gateway_.dispatch("MESSAGE_DELETE_BULK", payload, readersOf(channel));
}

void ModelEditor::typing(Snowflake channelId, Snowflake userId) {
  const Channel& channel = channelOrFail(channelId);
  userOrFail(userId);
  // The typing timestamp is in seconds, unlike the millisecond times stored on messages.
  const auto now =
      std::chrono::duration_cast<std::chrono::seconds>(model_.clock().now().time_since_epoch())
          .count();
  json::object payload{
      {"channel_id", idText(channelId)}, {"user_id", idText(userId)}, {"timestamp", now}};
  if (channel.guildId) {
    payload["guild_id"] = idText(*channel.guildId);
    if (const Guild* guild = model_.guild(*channel.guildId)) {
      if (const Member* member = guild->member(userId)) {
        payload["member"] = memberPayload(model_, *member);
      }
    }
  }
  gateway_.dispatch("TYPING_START", payload, readersOf(channel));
}

void ModelEditor::sendMessageUpdate(const Channel& channel, const Message& message) {
  // Without reactions one payload serves every reader; with them, each reader gets a payload built
  // with them as viewer, one dispatch each.
  if (message.reactions.empty()) {
    gateway_.dispatch("MESSAGE_UPDATE", messageDispatch(message), readersOf(channel));
    return;
  }
  for (const Snowflake reader : readersOf(channel)) {
    gateway_.dispatch("MESSAGE_UPDATE", messageDispatch(message, reader), {reader});
  }
}

Message& ModelEditor::messageOrFail(Snowflake channelId, Snowflake messageId) {
  // The channel is checked first, so an unknown channel reports UNKNOWN_CHANNEL rather than
  // UNKNOWN_MESSAGE.
  channelOrFail(channelId);
  Message* message = model_.mutableMessage(channelId, messageId);
  if (message == nullptr) failWith(404, "UNKNOWN_MESSAGE", "Unknown message");
  return *message;
}

// Reactions.

json::object ModelEditor::reactionEvent(const Channel& channel, const Message& message) const {
  json::object payload{{"channel_id", idText(channel.id)}, {"message_id", idText(message.id)}};
  if (channel.guildId) payload["guild_id"] = idText(*channel.guildId);
  return payload;
}

bool ModelEditor::addReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                              const ReactionEmoji& emoji) {
  const Channel& channel = channelOrFail(channelId);
  userOrFail(userId);
  Message& message = messageOrFail(channelId, messageId);
  auto found = std::find_if(message.reactions.begin(), message.reactions.end(),
                            [&](const Reaction& r) { return r.emoji.sameAs(emoji); });
  // Only a new emoji counts against kMaxReactionEmojis distinct emojis; adding a user to an
  // existing emoji is not capped.
  if (found == message.reactions.end()) {
    if (message.reactions.size() >= kMaxReactionEmojis) {
      failWith(400, "MAX_REACTIONS", "Maximum number of reactions reached (20)");
    }
    message.reactions.push_back(Reaction{emoji, {}});
    // After push_back the new entry is the last one, and found is pointed at it.
    found = std::prev(message.reactions.end());
  } else if (containsId(found->userIds, userId)) {
    // A repeat reaction by the same user returns false and sends nothing.
    return false;
  }
  found->userIds.push_back(userId);
  json::object payload = reactionEvent(channel, message);
  payload["user_id"] = idText(userId);
  payload["message_author_id"] = idText(message.authorId);
  payload["emoji"] = reactionEmojiPayload(found->emoji);
  payload["burst"] = false;
  payload["type"] = 0;
  if (channel.guildId) {
    if (const Guild* guild = model_.guild(*channel.guildId)) {
      if (const Member* member = guild->member(userId)) {
        payload["member"] = memberPayload(model_, *member);
      }
    }
  }
  gateway_.dispatch("MESSAGE_REACTION_ADD", payload, readersOf(channel));
  return true;
}

bool ModelEditor::removeReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                                 const ReactionEmoji& emoji) {
  const Channel& channel = channelOrFail(channelId);
  Message& message = messageOrFail(channelId, messageId);
  const auto found = std::find_if(message.reactions.begin(), message.reactions.end(),
                                  [&](const Reaction& r) { return r.emoji.sameAs(emoji); });
  // An absent emoji, or a user who has not reacted with it, gives false and no event.
  if (found == message.reactions.end() || !containsId(found->userIds, userId)) return false;
  std::erase(found->userIds, userId);
  json::object payload = reactionEvent(channel, message);
  payload["user_id"] = idText(userId);
  payload["emoji"] = reactionEmojiPayload(found->emoji);
  payload["burst"] = false;
  payload["type"] = 0;
  // The emoji payload is built above because erasing the emptied reaction invalidates found.
  if (found->userIds.empty()) message.reactions.erase(found);
  gateway_.dispatch("MESSAGE_REACTION_REMOVE", payload, readersOf(channel));
  return true;
}

void ModelEditor::removeEmojiReactions(Snowflake channelId, Snowflake messageId,
                                       const ReactionEmoji& emoji) {
  const Channel& channel = channelOrFail(channelId);
  Message& message = messageOrFail(channelId, messageId);
  const auto found = std::find_if(message.reactions.begin(), message.reactions.end(),
                                  [&](const Reaction& r) { return r.emoji.sameAs(emoji); });
  if (found == message.reactions.end()) return;
  json::object payload = reactionEvent(channel, message);
  // The emoji goes into the payload before the erase invalidates found.
  payload["emoji"] = reactionEmojiPayload(found->emoji);
  message.reactions.erase(found);
  gateway_.dispatch("MESSAGE_REACTION_REMOVE_EMOJI", payload, readersOf(channel));
}

void ModelEditor::removeAllReactions(Snowflake channelId, Snowflake messageId) {
  const Channel& channel = channelOrFail(channelId);
  Message& message = messageOrFail(channelId, messageId);
  // No event is sent when there is nothing to clear.
  if (message.reactions.empty()) return;
  message.reactions.clear();
  gateway_.dispatch("MESSAGE_REACTION_REMOVE_ALL", reactionEvent(channel, message),
                    readersOf(channel));
}

// Pins.

void ModelEditor::pinMessage(Snowflake channelId, Snowflake messageId) {
  const Channel& channel = channelOrFail(channelId);
  Message& message = messageOrFail(channelId, messageId);
  // Pinning a pinned message is a no-op, as is unpinning one that is not pinned.
  if (message.pinnedAtMs) return;
  std::int64_t at =
      std::chrono::duration_cast<std::chrono::milliseconds>(model_.clock().now().time_since_epoch())
          .count();
  // The new pin time is kept after the time of the first entry pinnedMessages returns: now at 1000
  // ms with that pin at 1000 gives 1001.
  if (const auto pinned = model_.pinnedMessages(channelId); !pinned.empty()) {
    at = std::max(at, *pinned.front()->pinnedAtMs + 1);
  }
  message.pinnedAtMs = at;
  sendPinChange(channel, message);
}

void ModelEditor::unpinMessage(Snowflake channelId, Snowflake messageId) {
  const Channel& channel = channelOrFail(channelId);
  Message& message = messageOrFail(channelId, messageId);
  if (!message.pinnedAtMs) return;
  message.pinnedAtMs.reset();
  sendPinChange(channel, message);
}

void ModelEditor::sendPinChange(const Channel& channel, const Message& message) {
  // Readers get the message with its new pin state, then the channel's last pin time as computed
  // after the change.
  sendMessageUpdate(channel, message);
  json::object payload{{"channel_id", idText(channel.id)},
                       {"last_pin_timestamp", lastPinTimestamp(model_, channel.id)}};
  if (channel.guildId) payload["guild_id"] = idText(*channel.guildId);
  gateway_.dispatch("CHANNEL_PINS_UPDATE", payload, readersOf(channel));
}

// Relationships.

void ModelEditor::setRelationship(Snowflake ownerId, Snowflake targetId, RelationshipType type) {
  Relationship relationship;
  relationship.targetId = targetId;
  relationship.type = type;
  // The since time is reset on each change, while a nickname from the old relationship is carried
  // over.
  relationship.since = isoTime(model_.clock().now());
  if (const Relationship* old = model_.relationship(ownerId, targetId)) {
    relationship.nickname = old->nickname;
  }
  model_.setRelationship(ownerId, relationship);
  // Only the owner of this side hears of it; the other side gets its own event when its side is
  // set.
  gateway_.dispatch("RELATIONSHIP_ADD", relationshipPayload(model_, relationship), {ownerId});
}

void ModelEditor::dropRelationship(Snowflake ownerId, Snowflake targetId) {
  const Relationship* old = model_.relationship(ownerId, targetId);
  if (old == nullptr) return;
  // The type is read before removal, because old points into the model.
  const int type = static_cast<int>(old->type);
  model_.removeRelationship(ownerId, targetId);
  gateway_.dispatch("RELATIONSHIP_REMOVE", json::object{{"id", idText(targetId)}, {"type", type}},
                    {ownerId});
}

void ModelEditor::relate(Snowflake ownerId, Snowflake targetId, RelationshipType type) {
  userOrFail(ownerId);
  userOrFail(targetId);
  if (ownerId == targetId) {
    failWith(400, "CANNOT_SEND_FRIEND_REQUEST_TO_SELF", "Cannot relate to yourself");
  }
  const Relationship* mine = model_.relationship(ownerId, targetId);
  const Relationship* theirs = model_.relationship(targetId, ownerId);
  if (type == RelationshipType::Blocked) {
    // Blocking someone already blocked is a no-op.
    if (mine != nullptr && mine->type == RelationshipType::Blocked) return;
    // Blocking ends a friendship or request on the other side too; their own block stays.
    if (theirs != nullptr && theirs->type != RelationshipType::Blocked) {
      dropRelationship(targetId, ownerId);
    }
    // The block replaces whatever this side had, friend or request.
    setRelationship(ownerId, targetId, RelationshipType::Blocked);
    return;
  }
  // Each failWith case relies on failWith not returning, since the switch has no break.
  if (mine != nullptr) {
    switch (mine->type) {
      case RelationshipType::Friend:
        failWith(400, "ALREADY_FRIENDS", "Already friends");
      case RelationshipType::Blocked:
        failWith(400, "CANNOT_SEND_FRIEND_REQUEST_TO_BLOCKED_USER",
                 "Unblock the user before sending a friend request");
      case RelationshipType::OutgoingRequest:
        return;  // already sent
      case RelationshipType::IncomingRequest:
        // Asking someone who already asked you accepts the request: both sides become Friend.
        setRelationship(ownerId, targetId, RelationshipType::Friend);
        setRelationship(targetId, ownerId, RelationshipType::Friend);
        return;
    }
  }
  // Their block stops the request; without one, this side becomes outgoing and theirs incoming.
  if (theirs != nullptr && theirs->type == RelationshipType::Blocked) {
    failWith(400, "FRIEND_REQUEST_BLOCKED", "This user does not accept friend requests from you");
  }
  setRelationship(ownerId, targetId, RelationshipType::OutgoingRequest);
  setRelationship(targetId, ownerId, RelationshipType::IncomingRequest);
}

void ModelEditor::unrelate(Snowflake ownerId, Snowflake targetId) {
  const Relationship* mine = model_.relationship(ownerId, targetId);
  if (mine == nullptr) return;
  // Whether the other side goes too is decided before the drop, because mine points into the
  // model; removing your own block leaves their side as it is.
  const bool mutual = mine->type != RelationshipType::Blocked;
  dropRelationship(ownerId, targetId);
  const Relationship* theirs = model_.relationship(targetId, ownerId);
  // Their side is looked up again after the drop, and a block there is kept.
  if (mutual && theirs != nullptr && theirs->type != RelationshipType::Blocked) {
    dropRelationship(targetId, ownerId);
  }
}

}  // namespace nerix::instance
