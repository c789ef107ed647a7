#include "stores/gateway/EntityDispatchHandlers.hpp"

#include <vector>

#include "lib/JsonReader.hpp"
#include "records/ChannelRecord.hpp"
#include "records/GuildMemberRecord.hpp"
#include "records/RecordContext.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildAvailabilityStore.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/GuildVerificationStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserPinnedDMStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/ElementReader.hpp"
#include "stores/gateway/StagedUsers.hpp"

namespace nerix {

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

bool isTrue(const object& payload, std::string_view key) {
  const auto* member = payload.if_contains(key);
  return member && member->is_bool() && member->get_bool();
}

bool isList(const object& payload, std::string_view key) {
  const auto* member = payload.if_contains(key);
  return member && member->is_array();
}

const array& listOrEmpty(const object& payload, std::string_view key) {
  static const array empty;
  const auto* member = payload.if_contains(key);
  return member && member->is_array() ? member->get_array() : empty;
}

std::vector<Snowflake> idList(const array& ids, std::string_view context) {
  std::vector<Snowflake> out;
  out.reserve(ids.size());
  for (const auto& id : ids) {
    const auto parsed = id.is_string() ? Snowflake::parse(id.get_string()) : std::nullopt;
    if (!parsed) throw JsonTypeError(std::string(context) + ": an id of the list is not an id");
    out.push_back(*parsed);
  }
  return out;
}

Snowflake userIdOf(const value& user, std::string_view event) {
  return JsonReader::of(user, std::string(event) + " user").requireSnowflake("id");
}

// The members an event carries, read completely before anything is stored: a member that
// cannot be read is logged and left out, and the event still applies.
class EventMembers {
 public:
  EventMembers(const EntityStores& stores, std::string event, const Logger& logger)
      : stores_(stores), staged_(stores.users), element_(std::move(event), logger) {
    if (stores.users) context_ = stores.users->recordContext();
    context_.users = &staged_;
  }

  // `user`, when given, stands in for the member's own `user`.
  void read(Snowflake guildId, const value& member, const value* user = nullptr) {
    if (!stores_.members || !member.is_object()) return;
    auto built = element_.read("guild member", [&] {
      if (!user) {
        return std::make_shared<const GuildMemberRecord>(
            GuildMemberRecord::fromJson(member, guildId, context_));
      }
      if (!user->is_object()) throw JsonTypeError("member: user must be an object");
      object withUser = member.get_object();
      withUser["user"] = *user;
      return std::make_shared<const GuildMemberRecord>(
          GuildMemberRecord::fromJson(withUser, guildId, context_));
    });
    if (built) members_.push_back(std::move(*built));
  }

  // The member of an event that carries `guild_id`, `member` and a user id (reactions, typing,
  // voice states): the member's own `user` or just the id.
  void readEventMember(const object& payload) {
    const JsonReader reader(payload, "member event");
    const auto guildId = reader.snowflake("guild_id").optional();
    const auto* member = payload.if_contains("member");
    if (!guildId || !member || !member->is_object()) return;
    if (const auto* user = member->get_object().if_contains("user"); user && user->is_object()) {
      read(*guildId, *member);
      return;
    }
    const auto userId = reader.string("user_id").optional();
    if (!userId) return;
    const value user = object{{"id", *userId}};
    read(*guildId, *member, &user);
  }

  // The author's member and those of mentioned users.
  void readMessageMembers(const object& message) {
    const JsonReader reader(message, "message");
    const auto guildId = reader.snowflake("guild_id").optional();
    if (!guildId) return;
    const auto* author = message.if_contains("author");
    if (const auto* member = message.if_contains("member"); member && author) {
      read(*guildId, *member, author);
    }
    for (const auto& mention : listOrEmpty(message, "mentions")) {
      const auto* mentioned = mention.if_object();
      if (!mentioned) continue;
      const auto* member = mentioned->if_contains("member");
      if (!member) continue;
      object userObject = *mentioned;
      userObject.erase("member");
      const value user = std::move(userObject);
      read(*guildId, *member, &user);
    }
  }

  // Stores what was read: the users first, then the members.
  void apply() {
    if (stores_.users && !staged_.empty()) stores_.users->cacheUsers(staged_.take());
    if (stores_.members) stores_.members->handleMembersAdd(std::move(members_));
    members_.clear();
  }

 private:
  const EntityStores& stores_;
  StagedUsers staged_;
  RecordContext context_;
  ElementReader element_;
  std::vector<GuildMemberRecordPtr> members_;
};

ReactionEmoji reactionEmoji(const object& payload, std::string_view event) {
  const auto* emoji = payload.if_contains("emoji");
  if (!emoji || !emoji->is_object())
    throw JsonTypeError(std::string(event) + ": emoji is required");
  const JsonReader reader(emoji->get_object(), std::string(event) + " emoji");
  ReactionEmoji out;
  out.id = reader.snowflake("id").optional();
  out.name = reader.string("name").valueOr("");
  out.animated = reader.boolean("animated").valueOr(false);
  return out;
}

// A reaction added or removed by someone.
struct Reaction {
  Snowflake channelId;
  Snowflake messageId;
  Snowflake userId;
  ReactionEmoji emoji;
};

Reaction readReaction(std::string_view type, const object& reaction) {
  const JsonReader reader(reaction, std::string(type));
  return Reaction{reader.requireSnowflake("channel_id"), reader.requireSnowflake("message_id"),
                  reader.requireSnowflake("user_id"), reactionEmoji(reaction, type)};
}

// Applied to the message wherever a window holds it.
void applyReaction(const EntityStores& stores, std::string_view type, const Reaction& reaction) {
  if (stores.messages) {
    stores.messages->handleReaction(type, reaction.channelId, reaction.messageId, reaction.userId,
                                    reaction.emoji);
  }
}

void handleGuildDelete(const EntityStores& stores, Snowflake guildId, bool unavailable) {
  if (stores.availability) stores.availability->handleGuildAvailability(guildId, unavailable);
  if (stores.guilds) stores.guilds->handleGuildDelete(guildId, unavailable);
  if (stores.guildList) stores.guildList->handleGuildDelete(guildId, unavailable);
  if (stores.members) stores.members->handleGuildDelete(guildId);
  if (stores.verification) stores.verification->handleGuildDelete(guildId);
  if (stores.channels) stores.channels->handleGuildDelete(guildId);
  if (stores.permissions) stores.permissions->handleGuild(guildId);
  // Windows of an unavailable guild's channels go, and so do those of vanished channels.
  if (stores.messages) stores.messages->handleGuildDelete(guildId, unavailable);
}

void handleGuildCreation(const EntityStores& stores, const value& payload, std::string_view event,
                         const Logger& logger) {
  const auto& guild = JsonReader::of(payload, std::string(event)).object();
  const Snowflake guildId = JsonReader(guild, std::string(event)).requireSnowflake("id");
  // A guild without its lists cannot be shown; it counts as unavailable until it comes back.
  if (isTrue(guild, "unavailable") || !isList(guild, "channels") || !isList(guild, "members") ||
      !isList(guild, "roles") || !isList(guild, "emojis")) {
    handleGuildDelete(stores, guildId, true);
    return;
  }
  // Read completely first: a guild that cannot be read changes nothing; a bad channel or member
  // is left out.
  StagedUsers staged(stores.users);
  RecordContext context = stores.users ? stores.users->recordContext() : RecordContext{};
  if (context.instanceId.empty()) context.instanceId = "localhost";
  context.users = &staged;
  const auto record =
      std::make_shared<const GuildRecord>(GuildStore::buildGuild(payload, context.instanceId));
  ElementReader element(std::string(event), logger);
  std::vector<ChannelRecordPtr> channels;
  for (const auto& channel : guild.at("channels").get_array()) {
    if (auto read = element.read("channel", [&] {
          return std::make_shared<const ChannelRecord>(
              ChannelRecord::fromJson(channel, context, guildId));
        })) {
      channels.push_back(std::move(*read));
    }
  }
  GuildMemberStore::GuildMemberList members{guildId, {}};
  for (const auto& member : guild.at("members").get_array()) {
    if (auto read = element.read("guild member", [&] {
          return std::make_shared<const GuildMemberRecord>(
              GuildMemberRecord::fromJson(member, guildId, context));
        })) {
      members.members.push_back(std::move(*read));
    }
  }

  if (stores.users && !staged.empty()) stores.users->cacheUsers(staged.take());
  if (stores.availability) stores.availability->setGuildAvailable(guildId);
  if (stores.guilds) stores.guilds->handleGuildCreate(record);
  if (stores.channels && !channels.empty()) stores.channels->handleGuildCreate(std::move(channels));
  if (stores.members) stores.members->handleGuildCreate(std::move(members));
  if (stores.messages) stores.messages->handleGuildCreate(guildId);
  if (stores.guildList) stores.guildList->handleGuild(guildId);
  if (stores.permissions) stores.permissions->handleGuild(guildId);
  if (stores.verification) stores.verification->handleGuildCreate(guildId);
  // A guild the user is looking at is subscribed to once it exists (a sync is already one).
  if (event == "GUILD_CREATE" && stores.selectedGuild && stores.subscribeToGuild &&
      stores.selectedGuild->selectedGuildId() == guildId) {
    stores.subscribeToGuild(guildId);
  }
}

void handleChannelCreate(const EntityStores& stores, const value& channel) {
  const Snowflake id = JsonReader::of(channel, "CHANNEL_CREATE").requireSnowflake("id");
  if (stores.channels) stores.channels->handleChannelCreate(channel);
  if (stores.permissions) stores.permissions->handleChannelUpdate(id);
}

void handleChannelUpdate(const EntityStores& stores, const value& channel) {
  if (!stores.channels) return;
  const auto merged = stores.channels->mergeChannelUpdate(channel);
  stores.channels->handleChannelCreate(merged);
  if (stores.permissions) stores.permissions->handleChannelUpdate(merged->id());
}

void handleChannelDelete(const EntityStores& stores, const ChannelRecord& channel) {
  if (stores.channels) stores.channels->handleChannelDelete(channel.id());
  if (stores.permissions) stores.permissions->handleChannelDelete(channel.id(), channel.guildId());
  if (stores.selectedChannel) stores.selectedChannel->handleChannelDelete(channel);
  if (stores.messages) stores.messages->handleCleanup();
}

void handleChannelDeletePayload(const EntityStores& stores, const value& payload) {
  const Snowflake id = JsonReader::of(payload, "CHANNEL_DELETE").requireSnowflake("id");
  if (stores.channels) {
    if (const auto known = stores.channels->getChannel(id)) {
      handleChannelDelete(stores, *known);
      return;
    }
  }
  // An unknown channel has nothing to drop but may still be a selection to clear.
  if (stores.selectedChannel && stores.users) {
    const auto channel = ChannelRecord::fromJson(payload, stores.users->recordContext());
    stores.selectedChannel->handleChannelDelete(channel);
  }
}

}  // namespace

void applyReadyUsers(ReadyPayload& ready, const EntityStores& stores) {
  if (stores.availability) stores.availability->loadUnavailableGuilds(ready.unavailableGuildIds);
  if (stores.pinnedDMs && ready.pinnedDMs) stores.pinnedDMs->setPinnedDMs(*ready.pinnedDMs);
  if (stores.relationships && ready.relationships) {
    stores.relationships->loadRelationships(std::move(*ready.relationships));
  }
  // READY's users include those of the relationships, so friends stay known.
  if (stores.users)
    stores.users->handleConnectionOpen(std::move(ready.users), ready.currentUser->id());
}

void applyReadyGuilds(ReadyPayload& ready, const EntityStores& stores) {
  if (stores.guilds) stores.guilds->handleConnectionOpen(std::move(ready.guilds));
  if (stores.userSettings && ready.userSettings) {
    stores.userSettings->updateUserSettings(*ready.userSettings);
  }
  if (stores.guildList) stores.guildList->handleConnectionOpen();
  if (stores.members) stores.members->handleConnectionOpen(std::move(ready.members));
  if (stores.verification) stores.verification->handleConnectionOpen();
  if (stores.channels) stores.channels->handleConnectionOpen(std::move(ready.channels));
}

void installEntityDispatchHandlers(GatewayDispatcher& dispatcher, EntityStores stores,
                                   Logger logger) {
  const auto on = [&dispatcher](std::string_view name, auto handler) {
    dispatcher.setHandler(name, [handler](const value& payload, DispatchContext& context) {
      handler(payload, context);
    });
  };

  // Guilds.
  on("GUILD_CREATE", [stores, logger](const value& payload, DispatchContext&) {
    handleGuildCreation(stores, payload, "GUILD_CREATE", logger);
  });
  on("GUILD_SYNC", [stores, logger](const value& payload, DispatchContext&) {
    handleGuildCreation(stores, payload, "GUILD_SYNC", logger);
  });
  on("GUILD_UPDATE", [stores](const value& payload, DispatchContext&) {
    const Snowflake id = JsonReader::of(payload, "GUILD_UPDATE").requireSnowflake("id");
    if (stores.availability) stores.availability->setGuildAvailable(id);
    if (stores.guilds) stores.guilds->handleGuildUpdate(payload);
    if (stores.guildList) stores.guildList->handleGuild(id);
    if (stores.permissions) stores.permissions->handleGuild(id);
    if (stores.verification) stores.verification->handleGuildUpdate(id);
  });
  on("GUILD_DELETE", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "GUILD_DELETE");
    handleGuildDelete(stores, reader.requireSnowflake("id"),
                      reader.boolean("unavailable").valueOr(false));
  });
  on("GUILD_BAN_ADD", [](const value&, DispatchContext&) {});
  on("GUILD_BAN_REMOVE", [](const value&, DispatchContext&) {});

  // Members.
  on("GUILD_MEMBER_ADD", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBER_ADD");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    if (stores.users) stores.users->handleUserUpdate(payload.at("user"));
    if (stores.members) stores.members->handleMemberAdd(guildId, payload);
  });
  on("GUILD_MEMBER_UPDATE", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBER_UPDATE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto& user = payload.at("user");
    const Snowflake userId = userIdOf(user, "GUILD_MEMBER_UPDATE");
    if (stores.users) stores.users->handleUserUpdate(user);
    if (stores.members) stores.members->handleMemberAdd(guildId, payload);
    if (stores.permissions) stores.permissions->handleGuildMemberUpdate(guildId, userId);
    if (stores.messages) stores.messages->handleGuildMemberUpdate(guildId, userId);
    if (stores.verification) stores.verification->handleGuildMemberUpdate(guildId, userId);
  });
  on("GUILD_MEMBER_REMOVE", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBER_REMOVE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto& user = payload.at("user");
    const Snowflake userId = userIdOf(user, "GUILD_MEMBER_REMOVE");
    if (stores.users) stores.users->handleUserUpdate(user);
    if (stores.members) stores.members->handleMemberRemove(guildId, userId);
  });
  on("GUILD_MEMBERS_CHUNK", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBERS_CHUNK");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto* members = reader.array("members").valueOr(nullptr);
    if (!members) throw JsonTypeError("GUILD_MEMBERS_CHUNK: members is required");
    if (stores.users) {
      for (const auto& member : *members) {
        if (const auto* object = member.if_object()) {
          if (const auto* user = object->if_contains("user")) stores.users->handleUserUpdate(*user);
        }
      }
    }
    if (stores.members) {
      stores.members->handleMembersChunk(
          guildId, *members, reader.integer("chunk_index").valueOr(0),
          reader.integer("chunk_count").valueOr(1), reader.string("nonce").optional());
    }
    // The current user's own member record decides the permissions in that guild.
    const auto me = stores.users ? stores.users->currentUserId() : std::nullopt;
    if (!me || !stores.permissions) return;
    for (const auto& member : *members) {
      const auto* object = member.if_object();
      const auto* user = object ? object->if_contains("user") : nullptr;
      const auto* userObject = user ? user->if_object() : nullptr;
      const auto* id = userObject ? userObject->if_contains("id") : nullptr;
      if (id && id->is_string() && id->get_string() == me->toString()) {
        stores.permissions->handleGuildMemberUpdate(guildId, *me);
        break;
      }
    }
  });

  // Roles.
  // A created or updated role goes into its guild's record.
  using RoleHandler = void (GuildStore::*)(Snowflake, const value&);
  for (const auto& [name, apply] : {std::pair<const char*, RoleHandler>{
                                        "GUILD_ROLE_CREATE", &GuildStore::handleGuildRoleCreate},
                                    std::pair<const char*, RoleHandler>{
                                        "GUILD_ROLE_UPDATE", &GuildStore::handleGuildRoleUpdate}}) {
    on(name, [stores, name = name, apply = apply](const value& payload, DispatchContext&) {
      const auto reader = JsonReader::of(payload, name);
      const Snowflake guildId = reader.requireSnowflake("guild_id");
      const auto& role = payload.at("role");
      if (stores.guilds) (stores.guilds->*apply)(guildId, role);
      if (stores.permissions) stores.permissions->handleGuildRole(guildId);
    });
  }
  on("GUILD_ROLE_DELETE", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "GUILD_ROLE_DELETE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const Snowflake roleId = reader.requireSnowflake("role_id");
    if (stores.guilds) stores.guilds->handleGuildRoleDelete(guildId, roleId);
    if (stores.members) stores.members->handleGuildRoleDelete(guildId, roleId);
    if (stores.channels) stores.channels->handleGuildRoleDelete(guildId, roleId);
    if (stores.permissions) stores.permissions->handleGuildRole(guildId);
  });
  on("GUILD_ROLE_UPDATE_BULK", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "GUILD_ROLE_UPDATE_BULK");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto& roles = listOrEmpty(reader.object(), "roles");
    if (stores.guilds && !roles.empty()) stores.guilds->handleGuildRoleUpdateBulk(guildId, roles);
    if (stores.permissions) stores.permissions->handleGuildRole(guildId);
  });

  // Channels.
  on("CHANNEL_CREATE",
     [stores](const value& payload, DispatchContext&) { handleChannelCreate(stores, payload); });
  on("CHANNEL_UPDATE",
     [stores](const value& payload, DispatchContext&) { handleChannelUpdate(stores, payload); });
  on("CHANNEL_UPDATE_BULK", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "CHANNEL_UPDATE_BULK");
    for (const auto& channel : listOrEmpty(reader.object(), "channels")) {
      handleChannelUpdate(stores, channel);
    }
  });
  on("CHANNEL_DELETE", [stores](const value& payload, DispatchContext&) {
    handleChannelDeletePayload(stores, payload);
  });
  on("PASSIVE_UPDATES", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "PASSIVE_UPDATES");
    for (const auto& channel : listOrEmpty(reader.object(), "created_channels")) {
      handleChannelCreate(stores, channel);
    }
    for (const auto& channel : listOrEmpty(reader.object(), "updated_channels")) {
      handleChannelUpdate(stores, channel);
    }
    const auto deleted =
        idList(listOrEmpty(reader.object(), "deleted_channel_ids"), "PASSIVE_UPDATES");
    for (const auto id : deleted) {
      if (!stores.channels) break;
      if (const auto known = stores.channels->getChannel(id)) handleChannelDelete(stores, *known);
    }
  });
  on("CHANNEL_RECIPIENT_ADD", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "CHANNEL_RECIPIENT_ADD");
    if (stores.channels) {
      stores.channels->handleChannelRecipientAdd(reader.requireSnowflake("channel_id"),
                                                 payload.at("user"));
    }
  });
  on("CHANNEL_RECIPIENT_REMOVE", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "CHANNEL_RECIPIENT_REMOVE");
    if (stores.channels) {
      stores.channels->handleChannelRecipientRemove(reader.requireSnowflake("channel_id"),
                                                    payload.at("user"));
    }
  });

  // Members carried by message, reaction, typing and voice events go in before the event.
  on("MESSAGE_CREATE", [stores, logger](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "MESSAGE_CREATE");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake id = reader.requireSnowflake("id");
    EventMembers members(stores, "MESSAGE_CREATE", logger);
    members.readMessageMembers(reader.object());
    members.apply();
    if (stores.messages) {
      stores.messages->handleIncomingMessage(channelId, payload);
    } else if (stores.channels) {
      stores.channels->handleMessageCreate(channelId, id);
    }
  });
  on("MESSAGE_UPDATE", [stores, logger](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "MESSAGE_UPDATE");
    reader.requireSnowflake("id");
    EventMembers members(stores, "MESSAGE_UPDATE", logger);
    members.readMessageMembers(reader.object());
    members.apply();
    if (stores.messages) stores.messages->handleMessageUpdate(payload);
  });
  on("MESSAGE_DELETE", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "MESSAGE_DELETE");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake id = reader.requireSnowflake("id");
    if (stores.messages) stores.messages->handleMessageDelete(channelId, id);
  });
  on("MESSAGE_DELETE_BULK", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "MESSAGE_DELETE_BULK");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const auto ids = idList(listOrEmpty(reader.object(), "ids"), "MESSAGE_DELETE_BULK");
    if (stores.messages) stores.messages->handleMessageDeleteBulk(channelId, ids);
  });
  for (const auto* name : {"MESSAGE_REACTION_ADD", "MESSAGE_REACTION_REMOVE"}) {
    on(name, [stores, name, logger](const value& payload, DispatchContext&) {
      const auto& reaction = JsonReader::of(payload, name).object();
      const auto parsed = readReaction(name, reaction);
      EventMembers members(stores, name, logger);
      members.readEventMember(reaction);
      members.apply();
      applyReaction(stores, name, parsed);
    });
  }
  on("MESSAGE_REACTION_REMOVE_ALL", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "MESSAGE_REACTION_REMOVE_ALL");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake messageId = reader.requireSnowflake("message_id");
    if (stores.messages) stores.messages->handleRemoveAllReactions(channelId, messageId);
  });
  on("MESSAGE_REACTION_REMOVE_EMOJI", [stores](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "MESSAGE_REACTION_REMOVE_EMOJI");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake messageId = reader.requireSnowflake("message_id");
    const auto emoji = reactionEmoji(reader.object(), "MESSAGE_REACTION_REMOVE_EMOJI");
    if (stores.messages) stores.messages->handleRemoveReactionEmoji(channelId, messageId, emoji);
  });
  for (const auto* name : {"TYPING_START", "VOICE_STATE_UPDATE"}) {
    on(name, [stores, name, logger](const value& payload, DispatchContext&) {
      EventMembers members(stores, name, logger);
      members.readEventMember(JsonReader::of(payload, name).object());
      members.apply();
    });
  }
  on("MESSAGE_REACTION_ADD_MANY", [stores, logger](const value& payload, DispatchContext&) {
    const auto reader = JsonReader::of(payload, "MESSAGE_REACTION_ADD_MANY");
    const auto guildId = reader.string("guild_id").optional();
    const auto channelId = reader.requireSnowflake("channel_id");
    const auto messageId = reader.requireSnowflake("message_id");
    ElementReader element("MESSAGE_REACTION_ADD_MANY", logger);
    EventMembers members(stores, "MESSAGE_REACTION_ADD_MANY", logger);
    std::vector<Reaction> reactions;
    for (const auto& reaction : listOrEmpty(reader.object(), "reactions")) {
      const auto* object = reaction.if_object();
      if (!object) continue;
      boost::json::object reactionWithIds = *object;
      reactionWithIds["channel_id"] = channelId.toString();
      reactionWithIds["message_id"] = messageId.toString();
      if (guildId) reactionWithIds["guild_id"] = *guildId;
      auto parsed = element.read(
          "reaction", [&] { return readReaction("MESSAGE_REACTION_ADD", reactionWithIds); });
      if (!parsed) continue;
      members.readEventMember(reactionWithIds);
      reactions.push_back(std::move(*parsed));
    }
    members.apply();
    for (const auto& reaction : reactions) applyReaction(stores, "MESSAGE_REACTION_ADD", reaction);
  });

  // The user, settings and relationships.
  on("USER_UPDATE", [stores](const value& payload, DispatchContext&) {
    const Snowflake id = JsonReader::of(payload, "USER_UPDATE").requireSnowflake("id");
    if (stores.users) stores.users->handleUserUpdate(payload, true);
    if (stores.messages) stores.messages->handleUserUpdate(id);
    if (stores.permissions) stores.permissions->handleUserUpdate(id);
    if (stores.verification) stores.verification->handleUserUpdate();
  });
  on("USER_SETTINGS_UPDATE", [stores](const value& payload, DispatchContext&) {
    JsonReader::of(payload, "USER_SETTINGS_UPDATE");
    if (stores.userSettings) stores.userSettings->updateUserSettings(payload);
    if (stores.guildList) stores.guildList->sortGuilds();
  });
  on("USER_PINNED_DMS_UPDATE", [stores](const value& payload, DispatchContext&) {
    if (!payload.is_array()) throw JsonTypeError("USER_PINNED_DMS_UPDATE: expected a list of ids");
    const auto ids = idList(payload.get_array(), "USER_PINNED_DMS_UPDATE");
    if (stores.pinnedDMs) stores.pinnedDMs->setPinnedDMs(ids);
  });
  for (const auto* name : {"RELATIONSHIP_ADD", "RELATIONSHIP_UPDATE"}) {
    on(name, [stores](const value& payload, DispatchContext&) {
      if (stores.relationships) stores.relationships->updateRelationship(payload);
      // Messages of a newly blocked or unblocked author change how they show.
      if (stores.messages) stores.messages->handleRelationshipUpdate();
    });
  }
  on("RELATIONSHIP_REMOVE", [stores](const value& payload, DispatchContext&) {
    const Snowflake id = JsonReader::of(payload, "RELATIONSHIP_REMOVE").requireSnowflake("id");
    if (stores.relationships) stores.relationships->removeRelationship(id);
    if (stores.messages) stores.messages->handleRelationshipUpdate();
  });
  on("SESSIONS_REPLACE", [](const value&, DispatchContext&) {});
}

}  // namespace nerix
