/*
 * Reads a READY object into a ReadyPayload without touching any store. The current user is read
 * and staged first. Later records find users through a RecordContext whose user cache is that
 * staging set. Each list element is built inside an ElementReader, which logs and counts a failure
 * and lets the loop go on. Only a missing `user` is refused outright. At the end the staged users
 * are taken in arrival order, so the current user comes first.
 */
#include "stores/gateway/ReadyPayload.hpp"

#include <boost/json/array.hpp>

#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "records/RecordContext.hpp"
#include "stores/GuildStore.hpp"
#include "stores/gateway/ElementReader.hpp"
#include "stores/gateway/PayloadMembers.hpp"
#include "stores/gateway/StagedUsers.hpp"

namespace nerix {

namespace {

using boost::json::array;
using boost::json::object;
using boost::json::value;

// Gives nullopt for a non-object, for a missing or non-string `id`, and for any string
// Snowflake::parse rejects.
std::optional<Snowflake> idOf(const value& entry) {
  const auto* object = entry.if_object();
  const auto* id = object ? object->if_contains("id") : nullptr;
  return id && id->is_string() ? Snowflake::parse(id->get_string()) : std::nullopt;
}

// A missing member and a member of another JSON type both give nullopt, so a wrong type counts as
// absent, not as an error.
std::optional<std::string> stringMember(const object& payload, std::string_view key) {
  const auto* member = payload.if_contains(key);
  if (!member || !member->is_string()) return std::nullopt;
  return std::string(member->get_string());
}

}  // namespace

ReadyPayload ReadyPayload::parse(const object& ready, const std::string& instanceDomain,
                                 const Logger& logger) {
  ReadyPayload out;
  out.sessionId = stringMember(ready, "session_id");
  out.authSessionIdHash = stringMember(ready, "auth_session_id_hash");
  const auto* user = ready.if_contains("user");
  if (!user) throw JsonTypeError("READY: user is required");
  out.currentUser = std::make_shared<const UserRecord>(UserRecord::fromJson(*user, instanceDomain));

  // Staging the current user first makes it the first entry `take` returns. It also lets records
  // that embed this user resolve it through `context.users`.
  StagedUsers staged;
  staged.putUser(out.currentUser);
  // The context for every relationship, channel and member record. `users` points at the local
  // staging set, which lives until parse returns.
  RecordContext context;
  context.instanceId = instanceDomain;
  context.currentUserId = out.currentUser->id();
  context.users = &staged;
  ElementReader element("READY", logger);

  // Listed users go through putUser. A repeat of the current user therefore keeps the private
  // members of the copy staged first.
  for (const auto& entry : listOrEmpty(ready, "users")) {
    if (auto read = element.read("user", [&] {
          return std::make_shared<const UserRecord>(UserRecord::fromJson(entry, instanceDomain));
        })) {
      staged.putUser(std::move(*read));
    }
  }

  // `pinnedDMs` stays absent when READY carries no list. It becomes an empty vector when a list is
  // present but every id in it is bad, so "no list" can be told apart from "none pinned".
  if (const auto* pins = ready.if_contains("pinned_dms"); pins && pins->is_array()) {
    std::vector<Snowflake> ids;
    for (const auto& id : pins->get_array()) {
      const auto parsed = id.is_string() ? Snowflake::parse(id.get_string()) : std::nullopt;
      if (parsed) {
        ids.push_back(*parsed);
      } else {
        element.skip("pinned DM", "not an id");
      }
    }
    out.pinnedDMs = std::move(ids);
  }

  // Like pinned DMs, relationships stay absent when READY carries no list.
  if (const auto* list = ready.if_contains("relationships"); list && list->is_array()) {
    std::vector<RelationshipRecordPtr> relationships;
    relationships.reserve(list->get_array().size());
    for (const auto& entry : list->get_array()) {
      if (auto read = element.read("relationship", [&] {
            return std::make_shared<const RelationshipRecord>(
                RelationshipRecord::fromJson(entry, context));
          })) {
        relationships.push_back(std::move(*read));
      }
    }
    out.relationships = std::move(relationships);
  }

  // Private channels are read before any guild, so they come first in `out.channels`.
  const auto& privateChannels = listOrEmpty(ready, "private_channels");
  out.channels.reserve(privateChannels.size());
  for (const auto& entry : privateChannels) {
    if (auto read = element.read("private channel", [&] {
          return std::make_shared<const ChannelRecord>(ChannelRecord::fromJson(entry, context));
        })) {
      out.channels.push_back(std::move(*read));
    }
  }

  const auto& guilds = listOrEmpty(ready, "guilds");
  out.guilds.reserve(guilds.size());
  out.members.reserve(guilds.size());
  out.emojis.reserve(guilds.size());
  out.stickers.reserve(guilds.size());
  for (const auto& entry : guilds) {
    const auto guildId = idOf(entry);
    // Without an id, a guild cannot even be listed as unavailable, so it is dropped entirely.
    if (!guildId) {
      element.skip("guild", "no id");
      continue;
    }
    const auto& guild = entry.get_object();
    // Only a JSON `true` counts here. For such a guild, its channels, emoji, stickers and members
    // are not read.
    if (isTrue(guild, "unavailable")) {
      out.unavailableGuildIds.push_back(*guildId);
      continue;
    }
    auto record = element.read("guild", [&] {
      return std::make_shared<const GuildRecord>(GuildStore::buildGuild(entry, instanceDomain));
    });
    if (!record) {
      // Left out until a GUILD_CREATE brings it readable.
      out.unavailableGuildIds.push_back(*guildId);
      continue;
    }
    out.guilds.push_back(std::move(*record));
    // Channels are read only for guilds whose own record was built, so a guild's channels never go
    // out without the guild.
    for (const auto& channel : listOrEmpty(guild, "channels")) {
      if (auto read = element.read("channel", [&] {
            return std::make_shared<const ChannelRecord>(
                ChannelRecord::fromJson(channel, context, *guildId));
          })) {
        out.channels.push_back(std::move(*read));
      }
    }
    // Each available guild gets one emoji entry and one sticker entry, even if empty. For example,
    // a guild with no `emojis` key gives {id, []}.
    EmojiStore::GuildEmojis emojis{*guildId, {}};
    for (const auto& emoji : listOrEmpty(guild, "emojis")) {
      if (auto read = element.read("emoji", [&] {
            return std::make_shared<const CustomEmojiRecord>(
                CustomEmojiRecord::fromJson(emoji, *guildId, instanceDomain));
          })) {
        emojis.emojis.push_back(std::move(*read));
      }
    }
    out.emojis.push_back(std::move(emojis));
    StickerStore::GuildStickers stickers{*guildId, {}};
    for (const auto& sticker : listOrEmpty(guild, "stickers")) {
      if (auto read = element.read("sticker", [&] {
            return std::make_shared<const StickerRecord>(
                StickerRecord::fromJson(sticker, *guildId));
          })) {
        stickers.stickers.push_back(std::move(*read));
      }
    }
    out.stickers.push_back(std::move(stickers));
    // A guild with no members list adds no member entry, so `members` may be shorter than
    // `guilds`.
    if (const auto* members = guild.if_contains("members"); members && members->is_array()) {
      GuildMemberStore::GuildMemberList listed{*guildId, {}};
      listed.members.reserve(members->get_array().size());
      for (const auto& member : members->get_array()) {
        if (auto read = element.read("guild member", [&] {
              return std::make_shared<const GuildMemberRecord>(
                  GuildMemberRecord::fromJson(member, *guildId, context));
            })) {
          listed.members.push_back(std::move(*read));
        }
      }
      out.members.push_back(std::move(listed));
    }
  }

  if (const auto* settings = ready.if_contains("user_settings");
      settings && settings->is_object()) {
    // Only a pointer is kept. It is valid only while `ready` is.
    out.userSettings = settings;
  }
  out.skipped = element.skipped();
  // `take` empties the staging set. The context's users pointer is not used after this line.
  out.users = staged.take();
  // The last copy of the current user, with its private members kept.
  out.currentUser = out.users.front();
  return out;
}

}  // namespace nerix
