/*
 * Registers the handlers for the gateway's entity events: guilds, members, roles, channels,
 * messages, reactions, typing, voice states, the user, settings and relationships. Each handler
 * reads its payload through JsonReader and builds its records first. Embedded users are staged in
 * a Staging or EventMembers, so the user store is untouched until everything has parsed; only then
 * are the users cached and the other stores told, in a fixed order. ElementReader lets one bad
 * list element be logged and dropped without failing the event. applyReadyUsers and
 * applyReadyGuilds are the two halves of READY, called from the connection handlers.
 */
#include "stores/gateway/EntityDispatchHandlers.hpp"

#include <vector>

#include "lib/JsonReader.hpp"
#include "records/ChannelRecord.hpp"
#include "records/CustomEmojiRecord.hpp"
#include "records/GuildMemberRecord.hpp"
#include "records/GuildRoleRecord.hpp"
#include "records/RecordContext.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/DraftStore.hpp"
#include "stores/GuildAvailabilityStore.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/GuildVerificationStore.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/MessageReferenceStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/SlowmodeStore.hpp"
#include "stores/TypingStore.hpp"
#include "stores/UserPinnedDMStore.hpp"
#include "stores/UserSettingsStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/ElementReader.hpp"
#include "stores/gateway/PayloadMembers.hpp"
#include "stores/gateway/StagedUsers.hpp"

namespace nerix {

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// Every handler below reads its payload completely (records built, ids checked) before it
// changes a store; a payload that cannot be read throws JsonTypeError and changes nothing.

bool isList(const object& payload, std::string_view key) {
  // True only when the key is present and holds an array; an empty array also counts.
  const auto* member = payload.if_contains(key);
  return member && member->is_array();
}

// A member that must be an object.
const value& requireObject(const JsonReader& reader, std::string_view key, std::string_view event) {
  // When objectMember reports no value, this throws an error naming the event and the key;
  // otherwise the member is taken from the raw object.
  if (!reader.objectMember(key).hasValue()) {
    throw JsonTypeError(std::string(event) + ": " + std::string(key) + " must be an object");
  }
  return reader.object().at(key);
}

// Converts every element into a Snowflake. A single non-string or unparsable id throws for the
// whole list, so nothing partial is returned, and an empty array gives an empty vector.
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

// Builds records against the user store without changing it: the users the payload embeds are
// staged and stored with the rest once everything has been read.
class Staging {
 public:
  // staged_ is constructed over the real store, and context_ starts as the store's own context
  // with only its user lookup pointed at staged_, so records built through context() resolve users
  // put here.
  explicit Staging(UserStore& users) : users_(users), staged_(&users) {
    context_ = users.recordContext();
    context_.users = &staged_;
  }
  const RecordContext& context() const { return context_; }
  void putUser(UserRecordPtr user) { staged_.putUser(std::move(user)); }
  // Stores the staged users (observers hear once).
  void apply() {
    // Nothing is stored when no user was staged; otherwise take() hands all staged users to one
    // cacheUsers call.
    if (!staged_.empty()) users_.cacheUsers(staged_.take());
  }

 private:
  UserStore& users_;
  StagedUsers staged_;
  // Holds a pointer to this object's staged_, so a copied or moved Staging would point its context
  // at the original's staged users.
  RecordContext context_;
};

// The members an event carries, read completely before anything is stored: a member that
// cannot be read is logged and left out, and the event still applies.
class EventMembers {
 public:
  // Each handler makes its own EventMembers, so skip counts and staged users never cross events.
  EventMembers(EntityStoreSet& stores, std::string event, const Logger& logger)
      : stores_(stores), staging_(stores.users), element_(std::move(event), logger) {}

  // `user`, when given, stands in for the member's own `user`.
  void read(Snowflake guildId, const value& member, const value* user = nullptr) {
    // A non-object member is ignored without being counted as skipped.
    if (!member.is_object()) return;
    auto built = element_.read("guild member", [&] {
      if (!user) {
        return std::make_shared<const GuildMemberRecord>(
            GuildMemberRecord::fromJson(member, guildId, staging_.context()));
      }
      // With a substitute user, the member is copied and its user replaced, so the payload stays
      // untouched. A non-object substitute makes the read fail and is counted as a skipped member.
      if (!user->is_object()) throw JsonTypeError("member: user must be an object");
      object withUser = member.get_object();
      withUser["user"] = *user;
      return std::make_shared<const GuildMemberRecord>(
          GuildMemberRecord::fromJson(withUser, guildId, staging_.context()));
    });
    // A malformed member is dropped here after ElementReader has logged and counted it.
    if (built) members_.push_back(std::move(*built));
  }

  // The member of an event that carries `guild_id`, `member` and a user id (reactions, typing,
  // voice states): the member's own `user` or just the id.
  void readEventMember(const object& payload) {
    const JsonReader reader(payload, "member event");
    const auto guildId = reader.snowflake("guild_id").optional();
    const auto* member = payload.if_contains("member");
    // An event without a guild id, or whose member is missing or not an object, adds no member.
    if (!guildId || !member || !member->is_object()) return;
    // A member that carries its own user object is read as is. Otherwise a user made of just
    // user_id stands in: user_id "42" becomes {"id": "42"}.
    if (const auto* user = member->get_object().if_contains("user"); user && user->is_object()) {
      read(*guildId, *member);
      return;
    }
    const auto userId = reader.string("user_id").optional();
    // Without user_id nothing identifies the member's user, so it is not read.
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
    // The author's member is read only when the message has both member and author, and the author
    // object replaces any user the member holds.
    if (const auto* member = message.if_contains("member"); member && author) {
      read(*guildId, *member, author);
    }
    for (const auto& mention : listOrEmpty(message, "mentions")) {
      const auto* mentioned = mention.if_object();
      if (!mentioned) continue;
      const auto* member = mentioned->if_contains("member");
      if (!member) continue;
      // Each mention is a user object that embeds its member; the copy without member becomes that
      // member's user.
      object userObject = *mentioned;
      userObject.erase("member");
      const value user = std::move(userObject);
      read(*guildId, *member, &user);
    }
  }

  // Stores what was read: the users first, then the members.
  void apply() {
    staging_.apply();
    stores_.members.handleMembersAdd(std::move(members_));
    // Cleared after the move, so the vector is known to be empty.
    members_.clear();
  }

 private:
  EntityStoreSet& stores_;
  Staging staging_;
  ElementReader element_;
  std::vector<GuildMemberRecordPtr> members_;
};

// A guild's custom emoji; a malformed one is logged and left out.
EmojiStore::GuildEmojis readGuildEmojis(Snowflake guildId, const array& emojis,
                                        const std::string& instanceId, ElementReader& element) {
  // The caller supplies the instance id. A malformed emoji is counted on the shared ElementReader,
  // so its total covers every list of the event.
  EmojiStore::GuildEmojis out{guildId, {}};
  out.emojis.reserve(emojis.size());
  for (const auto& emoji : emojis) {
    if (auto read = element.read("emoji", [&] {
          return std::make_shared<const CustomEmojiRecord>(
              CustomEmojiRecord::fromJson(emoji, guildId, instanceId));
        })) {
      out.emojis.push_back(std::move(*read));
    }
  }
  return out;
}

// A guild's stickers; a malformed one is logged and left out.
StickerStore::GuildStickers readGuildStickers(Snowflake guildId, const array& stickers,
                                              ElementReader& element) {
  // Unlike emoji, stickers are built without an instance id; a malformed one counts on the same
  // reader.
  StickerStore::GuildStickers out{guildId, {}};
  out.stickers.reserve(stickers.size());
  for (const auto& sticker : stickers) {
    if (auto read = element.read("sticker", [&] {
          return std::make_shared<const StickerRecord>(StickerRecord::fromJson(sticker, guildId));
        })) {
      out.stickers.push_back(std::move(*read));
    }
  }
  return out;
}

ReactionEmoji reactionEmoji(const object& payload, std::string_view event) {
  // A missing or non-object emoji throws and fails the whole event. Inside it, id is optional,
  // name defaults to an empty string and animated to false.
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
  // All three ids are required, and any missing one throws JsonTypeError under the event's type,
  // so a Reaction is either complete or not built.
  const JsonReader reader(reaction, std::string(type));
  return Reaction{reader.requireSnowflake("channel_id"), reader.requireSnowflake("message_id"),
                  reader.requireSnowflake("user_id"), reactionEmoji(reaction, type)};
}

// The stores and the gateway the handlers reach.
struct Targets {
  EntityStoreSet& stores;
  MessageStore& messages;
  MessageReferenceStore& references;
  // Held by value; the reaction, pin and typing stores are reached through it.
  MessageSideStores side;
  DraftStore& drafts;
  SlowmodeStore& slowmode;
  GuildSubscriptions& subscriptions;
  // Held by value and shared by every handler through the one Targets instance.
  Logger logger;
};

// Applied to the message wherever a window or the pins hold it, and to who reacted.
void applyReaction(Targets& t, std::string_view type, const Reaction& reaction) {
  // Any type other than MESSAGE_REACTION_ADD counts as a removal.
  const bool add = type == "MESSAGE_REACTION_ADD";
  // The message store is given the type itself, while the reactions and pins stores are told
  // through the add flag.
  t.messages.handleReaction(type, reaction.channelId, reaction.messageId, reaction.userId,
                            reaction.emoji);
  if (add) {
    t.side.reactions.handleReactionAdd(reaction.messageId, reaction.userId, reaction.emoji);
  } else {
    t.side.reactions.handleReactionRemove(reaction.messageId, reaction.userId, reaction.emoji);
  }
  t.side.pins.handleReaction(reaction.channelId, reaction.messageId, reaction.userId,
                             reaction.emoji, add);
}

// unavailable is passed to the availability, guild and guild-list stores and to the message store.
// The member, verification, channel, permission, emoji and sticker stores are told the same way
// whatever the flag.
void handleGuildDelete(Targets& t, Snowflake guildId, bool unavailable) {
  auto& s = t.stores;
  s.availability.handleGuildAvailability(guildId, unavailable);
  s.guilds.handleGuildDelete(guildId, unavailable);
  s.guildList.handleGuildDelete(guildId, unavailable);
  s.members.handleGuildDelete(guildId);
  s.verification.handleGuildDelete(guildId);
  s.channels.handleGuildDelete(guildId);
  // Permissions for the guild go through handleGuild, the same call used on creation and update.
  s.permissions.handleGuild(guildId);
  s.emojis.handleGuildDelete(guildId);
  s.stickers.handleGuildDelete(guildId);
  // Windows of an unavailable guild's channels go, and so do those of vanished channels.
  t.messages.handleGuildDelete(guildId, unavailable);
}

void handleGuildCreation(Targets& t, const value& payload, std::string_view event) {
  auto& s = t.stores;
  const auto& guild = JsonReader::of(payload, std::string(event)).object();
  // A missing or malformed id throws before any store changes.
  const Snowflake guildId = JsonReader(guild, std::string(event)).requireSnowflake("id");
  // A guild without its lists cannot be shown; it counts as unavailable until it comes back.
  if (isTrue(guild, "unavailable") || !isList(guild, "channels") || !isList(guild, "members") ||
      !isList(guild, "roles") || !isList(guild, "emojis")) {
    // An incomplete guild takes the same path as an unavailable GUILD_DELETE. For example, a
    // GUILD_CREATE lacking emojis marks the guild unavailable instead of creating it.
    handleGuildDelete(t, guildId, true);
    return;
  }
  // Read completely first: a guild that cannot be read changes nothing; a bad channel or member
  // is left out.
  Staging staging(s.users);
  // buildGuild throws for an unreadable guild, which ends the event before any store changes;
  // channels and members that fail are only skipped.
  const auto record = std::make_shared<const GuildRecord>(
      GuildStore::buildGuild(payload, staging.context().instanceId));
  // One ElementReader counts skips across channels, members, emoji and stickers.
  ElementReader element(std::string(event), t.logger);
  std::vector<ChannelRecordPtr> channels;
  for (const auto& channel : guild.at("channels").get_array()) {
    if (auto read = element.read("channel", [&] {
          return std::make_shared<const ChannelRecord>(
              ChannelRecord::fromJson(channel, staging.context(), guildId));
        })) {
      channels.push_back(std::move(*read));
    }
  }
  GuildMemberStore::GuildMemberList members{guildId, {}};
  for (const auto& member : guild.at("members").get_array()) {
    if (auto read = element.read("guild member", [&] {
          return std::make_shared<const GuildMemberRecord>(
              GuildMemberRecord::fromJson(member, guildId, staging.context()));
        })) {
      members.members.push_back(std::move(*read));
    }
  }
  auto emojis = readGuildEmojis(guildId, guild.at("emojis").get_array(),
                                staging.context().instanceId, element);
  // Stickers are optional in a guild's data: without them the guild has none.
  static const array noStickers;
  // The shared empty noStickers array stands in when stickers is absent or not an array, so the
  // guild's sticker set becomes empty.
  const auto* stickerList = guild.if_contains("stickers");
  auto stickers = readGuildStickers(
      guildId, stickerList && stickerList->is_array() ? stickerList->get_array() : noStickers,
      element);

  // Users staged by channels and members are stored before any guild store sees the records.
  staging.apply();
  s.availability.setGuildAvailable(guildId);
  s.guilds.handleGuildCreate(record);
  // An empty channel list is not passed on, so the channel store is not called for a guild with no
  // readable channels.
  if (!channels.empty()) s.channels.handleGuildCreate(std::move(channels));
  s.members.handleGuildCreate(std::move(members));
  // The message store learns of the guild after its channels and members are stored.
  t.messages.handleGuildCreate(guildId);
  s.guildList.handleGuild(guildId);
  s.permissions.handleGuild(guildId);
  s.verification.handleGuildCreate(guildId);
  s.emojis.handleGuildEmojis(std::move(emojis));
  s.stickers.handleGuildStickersUpdate(std::move(stickers));
  // A guild the user is looking at is subscribed to once it exists (a sync is already one).
  if (event == "GUILD_CREATE" && s.selectedGuild.selectedGuildId() == guildId) {
    t.subscriptions.subscribeToGuild(guildId);
  }
}

// A channel as CHANNEL_CREATE, CHANNEL_UPDATE or PASSIVE_UPDATES carry it, merged with what is
// known. The recipients go into `staging`.
ChannelRecordPtr readChannelUpdate(Targets& t, Staging& staging, const value& channel) {
  // Callers apply the staging before the channel, so the recipients read by the merge are stored
  // first.
  return t.stores.channels.mergeChannelUpdate(channel, staging.context());
}

void applyChannel(Targets& t, ChannelRecordPtr channel) {
  const Snowflake id = channel->id();
  t.stores.channels.handleChannelCreate(std::move(channel));
  // The id is taken before the move, since channel is empty afterwards; the channel's permissions
  // are recomputed after it is stored.
  t.stores.permissions.handleChannelUpdate(id);
}

void applyChannelDelete(Targets& t, const ChannelRecord& channel) {
  // Takes the record, not just the id, because the permission store needs its guild id and the
  // selection store the whole channel.
  t.stores.channels.handleChannelDelete(channel.id());
  t.references.handleChannelDelete(channel.id());
  t.side.pins.handleChannelDelete(channel.id());
  // A deleted channel's unsent text and slowmode time go with it.
  t.drafts.deleteChannelDraft(channel.id());
  t.slowmode.deleteChannel(channel.id());
  t.stores.permissions.handleChannelDelete(channel.id(), channel.guildId());
  t.stores.selectedChannel.handleChannelDelete(channel);
  // handleCleanup runs last, after every other store has dropped the channel.
  t.messages.handleCleanup();
}

// A member event's user, merged with the known record.
UserRecordPtr readMemberUser(Targets& t, const JsonReader& reader, std::string_view event) {
  // Throws when user is not an object. The merged record is stored by the caller, either through a
  // Staging or through handleUserUpdate.
  return t.stores.users.updatedUser(requireObject(reader, "user", event));
}

// The relationship's record and the users it embeds.
void handleRelationshipPayload(Targets& t, const value& payload) {
  Staging staging(t.stores.users);
  // Users embedded in the relationship are staged while the record is built and stored before the
  // relationship itself.
  auto record = t.stores.relationships.updatedRelationship(payload, staging.context());
  staging.apply();
  t.stores.relationships.handleRelationship(std::move(record));
  // Messages of a newly blocked or unblocked author change how they show.
  t.messages.handleRelationshipUpdate();
}

}  // namespace

void applyReadyUsers(ReadyPayload& ready, EntityStoreSet& stores) {
  // Unavailable guilds, pinned DMs and relationships load before the users. Pinned DMs and
  // relationships are replaced only when READY carried them.
  stores.availability.loadUnavailableGuilds(ready.unavailableGuildIds);
  if (ready.pinnedDMs) stores.pinnedDMs.setPinnedDMs(*ready.pinnedDMs);
  if (ready.relationships) stores.relationships.loadRelationships(std::move(*ready.relationships));
  // READY's users include those of the relationships, so friends stay known.
  stores.users.handleConnectionOpen(std::move(ready.users), ready.currentUser->id());
}

void applyReadyGuilds(ReadyPayload& ready, EntityStoreSet& stores) {
  // Guilds go in first, then the guild list, members, verification, channels, emoji and stickers;
  // user settings are updated only when READY carried them.
  stores.guilds.handleConnectionOpen(std::move(ready.guilds));
  if (ready.userSettings) stores.userSettings.updateUserSettings(*ready.userSettings);
  stores.guildList.handleConnectionOpen();
  stores.members.handleConnectionOpen(std::move(ready.members));
  stores.verification.handleConnectionOpen();
  stores.channels.handleConnectionOpen(std::move(ready.channels));
  stores.emojis.handleConnectionOpen(std::move(ready.emojis));
  stores.stickers.handleConnectionOpen(std::move(ready.stickers));
}

void installEntityDispatchHandlers(GatewayDispatcher& dispatcher, EntityStoreSet& stores,
                                   MessageStore& messages, MessageReferenceStore& references,
                                   MessageSideStores side, DraftStore& drafts,
                                   SlowmodeStore& slowmode, GuildSubscriptions& subscriptions,
                                   Logger logger) {
  // A shared_ptr lets one Targets outlive this function and be shared by every handler. The
  // dispatcher is captured by reference only while the handlers are registered.
  auto targets = std::make_shared<Targets>(
      Targets{stores, messages, references, side, drafts, slowmode, subscriptions, logger});
  const auto on = [&dispatcher, targets](std::string_view name, auto handler) {
    // The DispatchContext is dropped because entity handlers need only the payload; an exception
    // from a handler propagates out to the dispatcher.
    dispatcher.setHandler(name, [targets, handler](const value& payload, DispatchContext&) {
      handler(*targets, payload);
    });
  };

  // Guilds.
  on("GUILD_CREATE",
     [](Targets& t, const value& payload) { handleGuildCreation(t, payload, "GUILD_CREATE"); });
  // GUILD_SYNC takes the same path, except that it never subscribes to the selected guild.
  on("GUILD_SYNC",
     [](Targets& t, const value& payload) { handleGuildCreation(t, payload, "GUILD_SYNC"); });
  on("GUILD_UPDATE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_UPDATE");
    const Snowflake id = reader.requireSnowflake("id");
    // The merged guild is built first, then emoji and stickers, so a throw anywhere here leaves
    // every store as it was.
    auto updated = t.stores.guilds.updatedGuild(payload);
    // The emoji change only when the update carries them.
    std::optional<EmojiStore::GuildEmojis> emojis;
    // When emojis is absent, the list stays null and the guild's emoji are left alone; an empty
    // array is passed on as an empty set.
    if (const auto* list = reader.array("emojis").valueOr(nullptr)) {
      ElementReader element("GUILD_UPDATE", t.logger);
      emojis = readGuildEmojis(id, *list, t.stores.users.recordContext().instanceId, element);
    }
    std::optional<StickerStore::GuildStickers> stickers;
    if (const auto* list = reader.array("stickers").valueOr(nullptr)) {
      ElementReader element("GUILD_UPDATE", t.logger);
      stickers = readGuildStickers(id, *list, element);
    }
    // An update marks the guild available even if it was counted unavailable.
    t.stores.availability.setGuildAvailable(id);
    t.stores.guilds.handleGuildUpdate(std::move(updated));
    t.stores.guildList.handleGuild(id);
    t.stores.permissions.handleGuild(id);
    t.stores.verification.handleGuildUpdate(id);
    if (emojis) t.stores.emojis.handleGuildEmojis(std::move(*emojis));
    if (stickers) t.stores.stickers.handleGuildStickersUpdate(std::move(*stickers));
  });
  on("GUILD_STICKERS_UPDATE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_STICKERS_UPDATE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto* list = reader.array("stickers").valueOr(nullptr);
    // Unlike GUILD_UPDATE, the list is required here, and a missing one throws.
    if (!list) throw JsonTypeError("GUILD_STICKERS_UPDATE: stickers is required");
    ElementReader element("GUILD_STICKERS_UPDATE", t.logger);
    t.stores.stickers.handleGuildStickersUpdate(readGuildStickers(guildId, *list, element));
  });
  on("GUILD_EMOJIS_UPDATE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_EMOJIS_UPDATE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto* list = reader.array("emojis").valueOr(nullptr);
    if (!list) throw JsonTypeError("GUILD_EMOJIS_UPDATE: emojis is required");
    ElementReader element("GUILD_EMOJIS_UPDATE", t.logger);
    auto emojis =
        readGuildEmojis(guildId, *list, t.stores.users.recordContext().instanceId, element);
    t.stores.emojis.handleGuildEmojis(std::move(emojis));
  });
  on("GUILD_DELETE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_DELETE");
    // A missing unavailable flag counts as false.
    handleGuildDelete(t, reader.requireSnowflake("id"),
                      reader.boolean("unavailable").valueOr(false));
  });
  // Bans are registered with empty handlers, so the events are accepted and change nothing.
  on("GUILD_BAN_ADD", [](Targets&, const value&) {});
  on("GUILD_BAN_REMOVE", [](Targets&, const value&) {});

  // Members.
  on("GUILD_MEMBER_ADD", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBER_ADD");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    Staging staging(t.stores.users);
    // The payload's user is merged and staged before the member is built, so the member record
    // resolves that user.
    staging.putUser(readMemberUser(t, reader, "GUILD_MEMBER_ADD"));
    auto member = std::make_shared<const GuildMemberRecord>(
        GuildMemberRecord::fromJson(payload, guildId, staging.context()));
    staging.apply();
    t.stores.members.handleMembersAdd({std::move(member)});
  });
  on("GUILD_MEMBER_UPDATE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBER_UPDATE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    Staging staging(t.stores.users);
    auto user = readMemberUser(t, reader, "GUILD_MEMBER_UPDATE");
    // The user id is read before the move; the permission, message and verification stores are
    // refreshed for that member after the member store.
    const Snowflake userId = user->id();
    staging.putUser(std::move(user));
    auto member = std::make_shared<const GuildMemberRecord>(
        GuildMemberRecord::fromJson(payload, guildId, staging.context()));
    staging.apply();
    t.stores.members.handleMembersAdd({std::move(member)});
    t.stores.permissions.handleGuildMemberUpdate(guildId, userId);
    t.messages.handleGuildMemberUpdate(guildId, userId);
    t.stores.verification.handleGuildMemberUpdate(guildId, userId);
  });
  on("GUILD_MEMBER_REMOVE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBER_REMOVE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    // The removed member's user is still merged into the user store before the membership is
    // dropped.
    auto user = readMemberUser(t, reader, "GUILD_MEMBER_REMOVE");
    const Snowflake userId = user->id();
    t.stores.users.handleUserUpdate(std::move(user));
    t.stores.members.handleMemberRemove(guildId, userId);
  });
  on("GUILD_MEMBERS_CHUNK", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_MEMBERS_CHUNK");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto* members = reader.array("members").valueOr(nullptr);
    if (!members) throw JsonTypeError("GUILD_MEMBERS_CHUNK: members is required");
    // Without chunk_index and chunk_count, the chunk counts as the only one: index 0 of 1.
    const auto chunkIndex = reader.integer("chunk_index").valueOr(0);
    const auto chunkCount = reader.integer("chunk_count").valueOr(1);
    const auto nonce = reader.string("nonce").optional();
    Staging staging(t.stores.users);
    ElementReader element("GUILD_MEMBERS_CHUNK", t.logger);
    std::vector<GuildMemberRecordPtr> records;
    records.reserve(members->size());
    for (const auto& member : *members) {
      // A member whose user or record fails is skipped and counted. A user staged before its
      // record failed stays staged and is stored with the rest.
      auto read = element.read("guild member", [&] {
        // Members carry whole users: they update what is known of them.
        const auto memberReader = JsonReader::of(member, "GUILD_MEMBERS_CHUNK member");
        staging.putUser(readMemberUser(t, memberReader, "GUILD_MEMBERS_CHUNK member"));
        return std::make_shared<const GuildMemberRecord>(
            GuildMemberRecord::fromJson(member, guildId, staging.context()));
      });
      if (read) records.push_back(std::move(*read));
    }
    // The current user's own member record decides the permissions in that guild.
    const auto me = t.stores.users.currentUserId();
    // Checked before the records move into the store; with no current user id, mine is false.
    const bool mine = me && std::any_of(records.begin(), records.end(), [&](const auto& member) {
                        return member->userId() == *me;
                      });
    staging.apply();
    t.stores.members.handleMembersChunk(guildId, std::move(records), chunkIndex, chunkCount, nonce);
    // Permissions are recomputed only when the chunk held the current user's own member.
    if (mine) t.stores.permissions.handleGuildMemberUpdate(guildId, *me);
  });

  // Roles: a created or updated role goes into its guild's record.
  for (const auto* name : {"GUILD_ROLE_CREATE", "GUILD_ROLE_UPDATE"}) {
    // name is captured, so one lambda serves both events and reports errors under the right name.
    on(name, [name](Targets& t, const value& payload) {
      const auto reader = JsonReader::of(payload, name);
      const Snowflake guildId = reader.requireSnowflake("guild_id");
      // The role is built from the role object with the guild id and instance; a missing role
      // object throws.
      const auto role = std::make_shared<const GuildRoleRecord>(GuildRoleRecord::fromJson(
          requireObject(reader, "role", name), guildId, t.stores.users.recordContext().instanceId));
      t.stores.guilds.handleGuildRoles(guildId, {role});
      t.stores.permissions.handleGuildRole(guildId);
    });
  }
  on("GUILD_ROLE_DELETE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_ROLE_DELETE");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const Snowflake roleId = reader.requireSnowflake("role_id");
    // The role is dropped from the guild, its members and its channels before permissions are
    // recomputed.
    t.stores.guilds.handleGuildRoleDelete(guildId, roleId);
    t.stores.members.handleGuildRoleDelete(guildId, roleId);
    t.stores.channels.handleGuildRoleDelete(guildId, roleId);
    t.stores.permissions.handleGuildRole(guildId);
  });
  on("GUILD_ROLE_UPDATE_BULK", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "GUILD_ROLE_UPDATE_BULK");
    const Snowflake guildId = reader.requireSnowflake("guild_id");
    const auto instance = t.stores.users.recordContext().instanceId;
    std::vector<GuildRoleRecordPtr> roles;
    // A missing roles list gives an empty vector, which is passed on. A bad role throws and fails
    // the whole event, since no ElementReader guards it.
    for (const auto& role : listOrEmpty(reader.object(), "roles")) {
      roles.push_back(std::make_shared<const GuildRoleRecord>(
          GuildRoleRecord::fromJson(role, guildId, instance)));
    }
    t.stores.guilds.handleGuildRoles(guildId, roles);
    t.stores.permissions.handleGuildRole(guildId);
  });

  // Channels.
  on("CHANNEL_CREATE", [](Targets& t, const value& payload) {
    // The id is checked up front, so a channel without one throws before anything is built.
    JsonReader::of(payload, "CHANNEL_CREATE").requireSnowflake("id");
    Staging staging(t.stores.users);
    auto channel =
        std::make_shared<const ChannelRecord>(ChannelRecord::fromJson(payload, staging.context()));
    staging.apply();
    applyChannel(t, std::move(channel));
  });
  on("CHANNEL_UPDATE", [](Targets& t, const value& payload) {
    // Recipients staged by the merge are stored before the channel.
    Staging staging(t.stores.users);
    auto channel = readChannelUpdate(t, staging, payload);
    staging.apply();
    applyChannel(t, std::move(channel));
  });
  on("CHANNEL_UPDATE_BULK", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "CHANNEL_UPDATE_BULK");
    Staging staging(t.stores.users);
    ElementReader element("CHANNEL_UPDATE_BULK", t.logger);
    std::vector<ChannelRecordPtr> channels;
    for (const auto& channel : listOrEmpty(reader.object(), "channels")) {
      // A channel that fails to merge is skipped and counted, and the others still apply.
      if (auto read =
              element.read("channel", [&] { return readChannelUpdate(t, staging, channel); })) {
        channels.push_back(std::move(*read));
      }
    }
    staging.apply();
    for (auto& channel : channels) applyChannel(t, std::move(channel));
  });
  on("CHANNEL_DELETE", [](Targets& t, const value& payload) {
    const Snowflake id = JsonReader::of(payload, "CHANNEL_DELETE").requireSnowflake("id");
    // A known channel uses the stored record, which carries the guild id the deletion needs.
    if (const auto known = t.stores.channels.getChannel(id)) {
      applyChannelDelete(t, *known);
      return;
    }
    // An unknown channel has nothing to drop but may still be a selection to clear.
    Staging staging(t.stores.users);
    // Built only to clear the selection. fromJson throws on a payload it cannot read, and nothing
    // staged here is stored because apply is never called.
    const auto channel = ChannelRecord::fromJson(payload, staging.context());
    t.stores.selectedChannel.handleChannelDelete(channel);
  });
  on("CHANNEL_PINS_UPDATE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "CHANNEL_PINS_UPDATE");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    // An absent timestamp is passed on as nullopt.
    auto timestamp = reader.string("last_pin_timestamp").optional();
    t.side.pins.handleChannelPinsUpdate(channelId, std::move(timestamp));
  });
  on("PASSIVE_UPDATES", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "PASSIVE_UPDATES");
    Staging staging(t.stores.users);
    ElementReader element("PASSIVE_UPDATES", t.logger);
    std::vector<ChannelRecordPtr> created;
    for (const auto& channel : listOrEmpty(reader.object(), "created_channels")) {
      if (auto read = element.read("channel", [&] {
            return std::make_shared<const ChannelRecord>(
                ChannelRecord::fromJson(channel, staging.context()));
          })) {
        created.push_back(std::move(*read));
      }
    }
    std::vector<ChannelRecordPtr> updated;
    for (const auto& channel : listOrEmpty(reader.object(), "updated_channels")) {
      if (auto read =
              element.read("channel", [&] { return readChannelUpdate(t, staging, channel); })) {
        updated.push_back(std::move(*read));
      }
    }
    // Deleted ids are parsed before anything applies, so one bad id throws and cancels the created
    // and updated channels too.
    const auto deleted =
        idList(listOrEmpty(reader.object(), "deleted_channel_ids"), "PASSIVE_UPDATES");
    staging.apply();
    // Creations apply first, then updates, then deletions; a deleted id that is not known is
    // ignored.
    for (auto& channel : created) applyChannel(t, std::move(channel));
    for (auto& channel : updated) applyChannel(t, std::move(channel));
    for (const auto id : deleted) {
      if (const auto known = t.stores.channels.getChannel(id)) applyChannelDelete(t, *known);
    }
  });
  on("CHANNEL_RECIPIENT_ADD", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "CHANNEL_RECIPIENT_ADD");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const auto& user = requireObject(reader, "user", "CHANNEL_RECIPIENT_ADD");
    // The user is parsed only to reject an unreadable one. The record is discarded and the channel
    // store receives the raw object.
    UserRecord::fromJson(user, t.stores.users.instanceDomain());
    t.stores.channels.handleChannelRecipientAdd(channelId, user);
  });
  on("CHANNEL_RECIPIENT_REMOVE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "CHANNEL_RECIPIENT_REMOVE");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const auto& user = requireObject(reader, "user", "CHANNEL_RECIPIENT_REMOVE");
    // Only the user's id is checked before the raw object goes to the channel store.
    JsonReader::of(user, "CHANNEL_RECIPIENT_REMOVE user").requireSnowflake("id");
    t.stores.channels.handleChannelRecipientRemove(channelId, user);
  });

  // Members carried by message, reaction, typing and voice events go in before the event.
  on("MESSAGE_CREATE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "MESSAGE_CREATE");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    reader.requireSnowflake("id");
    // A missing or non-object author leaves author empty, and the message still applies.
    const auto* authorValue = reader.object().if_contains("author");
    const auto author = authorValue && authorValue->is_object()
                            ? std::optional(JsonReader::of(*authorValue, "MESSAGE_CREATE author"))
                            : std::nullopt;
    EventMembers members(t.stores, "MESSAGE_CREATE", t.logger);
    members.readMessageMembers(reader.object());
    // The reply is read before members apply, so a malformed reply throws with nothing stored.
    const auto reply =
        MessageReferenceStore::Reply::fromJson(payload, t.stores.users.recordContext());
    members.apply();
    // An author without an id throws here, after the members were applied but before the message
    // store is told. Without an author, the default Snowflake is never used.
    const auto authorId = author ? author->requireSnowflake("id") : Snowflake();
    t.messages.handleIncomingMessage(channelId, payload);
    t.references.handleMessageCreate(reply);
    // The author's message is out: they no longer type.
    if (author) t.side.typing.stopTypingOnMessageCreate(channelId, authorId);
  });
  on("MESSAGE_UPDATE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "MESSAGE_UPDATE");
    reader.requireSnowflake("id");
    EventMembers members(t.stores, "MESSAGE_UPDATE", t.logger);
    members.readMessageMembers(reader.object());
    // A partial update may lack the channel: it then says nothing about a reply.
    std::optional<MessageReferenceStore::Reply> reply;
    if (reader.snowflake("channel_id").hasValue()) {
      reply = MessageReferenceStore::Reply::fromJson(payload, t.stores.users.recordContext());
    }
    // Pin changes are read for every update, with or without a channel.
    const auto pin =
        ChannelPinsStore::MessageUpdate::fromJson(payload, t.stores.users.recordContext());
    members.apply();
    t.messages.handleMessageUpdate(payload);
    if (reply) t.references.handleMessageUpdate(*reply);
    t.side.pins.handleMessageUpdate(pin);
  });
  on("MESSAGE_DELETE", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "MESSAGE_DELETE");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake id = reader.requireSnowflake("id");
    t.messages.handleMessageDelete(channelId, id);
    t.references.handleMessageDelete(channelId, id);
    t.side.pins.handleMessageDelete(channelId, id);
  });
  on("MESSAGE_DELETE_BULK", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "MESSAGE_DELETE_BULK");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    // A missing ids list deletes nothing, and a non-id entry throws before any store changes.
    const auto ids = idList(listOrEmpty(reader.object(), "ids"), "MESSAGE_DELETE_BULK");
    t.messages.handleMessageDeleteBulk(channelId, ids);
    t.references.handleMessageDeleteBulk(channelId, ids);
    t.side.pins.handleMessageDeleteBulk(channelId, ids);
  });
  for (const auto* name : {"MESSAGE_REACTION_ADD", "MESSAGE_REACTION_REMOVE"}) {
    on(name, [name](Targets& t, const value& payload) {
      const auto& reaction = JsonReader::of(payload, name).object();
      // The reaction is read first. Its member is read afterwards and stored before the reaction
      // applies.
      const auto parsed = readReaction(name, reaction);
      EventMembers members(t.stores, name, t.logger);
      members.readEventMember(reaction);
      members.apply();
      applyReaction(t, name, parsed);
    });
  }
  on("MESSAGE_REACTION_REMOVE_ALL", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "MESSAGE_REACTION_REMOVE_ALL");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake messageId = reader.requireSnowflake("message_id");
    t.messages.handleRemoveAllReactions(channelId, messageId);
    t.side.reactions.handleReactionRemoveAll(messageId);
    t.side.pins.handleRemoveAllReactions(channelId, messageId);
  });
  on("MESSAGE_REACTION_REMOVE_EMOJI", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "MESSAGE_REACTION_REMOVE_EMOJI");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake messageId = reader.requireSnowflake("message_id");
    // The emoji is required; without it the event throws before any store changes.
    const auto emoji = reactionEmoji(reader.object(), "MESSAGE_REACTION_REMOVE_EMOJI");
    t.messages.handleRemoveReactionEmoji(channelId, messageId, emoji);
    t.side.reactions.handleReactionRemoveEmoji(messageId, emoji);
    t.side.pins.handleRemoveReactionEmoji(channelId, messageId, emoji);
  });
  on("TYPING_START", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "TYPING_START");
    const Snowflake channelId = reader.requireSnowflake("channel_id");
    const Snowflake userId = reader.requireSnowflake("user_id");
    EventMembers members(t.stores, "TYPING_START", t.logger);
    // The typing user's member, when the payload carries one, is stored before typing starts.
    members.readEventMember(reader.object());
    members.apply();
    t.side.typing.startTyping(channelId, userId);
  });
  on("VOICE_STATE_UPDATE", [](Targets& t, const value& payload) {
    EventMembers members(t.stores, "VOICE_STATE_UPDATE", t.logger);
    // Voice states only supply members; nothing of the voice state itself is stored.
    members.readEventMember(JsonReader::of(payload, "VOICE_STATE_UPDATE").object());
    members.apply();
  });
  on("MESSAGE_REACTION_ADD_MANY", [](Targets& t, const value& payload) {
    const auto reader = JsonReader::of(payload, "MESSAGE_REACTION_ADD_MANY");
    // guild_id is kept as a string and copied into each reaction, so readEventMember can find the
    // guild.
    const auto guildId = reader.string("guild_id").optional();
    const auto channelId = reader.requireSnowflake("channel_id");
    const auto messageId = reader.requireSnowflake("message_id");
    ElementReader element("MESSAGE_REACTION_ADD_MANY", t.logger);
    EventMembers members(t.stores, "MESSAGE_REACTION_ADD_MANY", t.logger);
    std::vector<Reaction> reactions;
    for (const auto& reaction : listOrEmpty(reader.object(), "reactions")) {
      const auto* object = reaction.if_object();
      // Non-object entries are skipped without being counted.
      if (!object) continue;
      // Each reaction is copied and given the event's channel and message ids, so it reads like a
      // single MESSAGE_REACTION_ADD payload.
      boost::json::object reactionWithIds = *object;
      reactionWithIds["channel_id"] = channelId.toString();
      reactionWithIds["message_id"] = messageId.toString();
      if (guildId) reactionWithIds["guild_id"] = *guildId;
      auto parsed = element.read(
          "reaction", [&] { return readReaction("MESSAGE_REACTION_ADD", reactionWithIds); });
      // A reaction that fails to read is skipped, and its member is not read.
      if (!parsed) continue;
      members.readEventMember(reactionWithIds);
      reactions.push_back(std::move(*parsed));
    }
    members.apply();
    // Every reaction applies as a single MESSAGE_REACTION_ADD after all members are stored.
    for (const auto& reaction : reactions) {
      applyReaction(t, "MESSAGE_REACTION_ADD", reaction);
    }
  });

  // The user, settings and relationships.
  on("USER_UPDATE", [](Targets& t, const value& payload) {
    auto user = t.stores.users.updatedUser(payload, true);
    const Snowflake id = user->id();
    // The merged user is stored first, then messages, permissions and verification are refreshed
    // for it.
    t.stores.users.handleUserUpdate(std::move(user));
    t.messages.handleUserUpdate(id);
    t.stores.permissions.handleUserUpdate(id);
    t.stores.verification.handleUserUpdate();
  });
  on("USER_SETTINGS_UPDATE", [](Targets& t, const value& payload) {
    // The reader is built only to check the payload before the settings store reads it.
    JsonReader::of(payload, "USER_SETTINGS_UPDATE");
    t.stores.userSettings.updateUserSettings(payload);
    // Guilds are re-sorted after every settings update.
    t.stores.guildList.sortGuilds();
  });
  on("USER_PINNED_DMS_UPDATE", [](Targets& t, const value& payload) {
    // The payload is a bare array of ids, not an object; a bad id throws and leaves the pinned DMs
    // as they were.
    if (!payload.is_array()) throw JsonTypeError("USER_PINNED_DMS_UPDATE: expected a list of ids");
    t.stores.pinnedDMs.setPinnedDMs(idList(payload.get_array(), "USER_PINNED_DMS_UPDATE"));
  });
  for (const auto* name : {"RELATIONSHIP_ADD", "RELATIONSHIP_UPDATE"}) {
    // Add and update share one path: the relationship is merged with what is known and stored.
    on(name, [](Targets& t, const value& payload) { handleRelationshipPayload(t, payload); });
  }
  on("RELATIONSHIP_REMOVE", [](Targets& t, const value& payload) {
    const Snowflake id = JsonReader::of(payload, "RELATIONSHIP_REMOVE").requireSnowflake("id");
    // Messages are refreshed on removal too, as for add and update.
    t.stores.relationships.removeRelationship(id);
    t.messages.handleRelationshipUpdate();
  });
  // Registered with an empty handler, so the event is accepted and changes nothing.
  on("SESSIONS_REPLACE", [](Targets&, const value&) {});
}

}  // namespace nerix
