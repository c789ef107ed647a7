#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lib/Logger.hpp"
#include "records/ChannelRecord.hpp"
#include "records/GuildMemberRecord.hpp"
#include "records/GuildRecord.hpp"
#include "records/RelationshipRecord.hpp"
#include "records/UserRecord.hpp"
#include "stores/EmojiStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/StickerStore.hpp"

namespace nerix {

// READY read completely into records before any store changes. An element that cannot be read
// (a guild, a channel, a member, a relationship, a user, an id) is logged and left out; the rest
// applies. Only a READY without a readable current user is refused as a whole.
struct ReadyPayload {
  std::optional<std::string> sessionId;
  std::optional<std::string> authSessionIdHash;
  UserRecordPtr currentUser;
  // Every user the payload holds or embeds, the current user first.
  std::vector<UserRecordPtr> users;
  // Guilds listed as unavailable, and guilds whose own record could not be read.
  std::vector<Snowflake> unavailableGuildIds;
  // Absent when READY carried no list.
  std::optional<std::vector<Snowflake>> pinnedDMs;
  std::optional<std::vector<RelationshipRecordPtr>> relationships;
  std::vector<GuildRecordPtr> guilds;
  std::vector<GuildMemberStore::GuildMemberList> members;
  // The custom emoji of each available guild.
  std::vector<EmojiStore::GuildEmojis> emojis;
  // The stickers of each available guild.
  std::vector<StickerStore::GuildStickers> stickers;
  // Private channels first, then each available guild's channels.
  std::vector<ChannelRecordPtr> channels;
  // Points into the parsed payload, which outlives the handler that applies this.
  const boost::json::value* userSettings = nullptr;
  // How many elements were left out.
  std::size_t skipped = 0;

  // Throws JsonTypeError when the payload or its current user cannot be read.
  static ReadyPayload parse(const boost::json::object& ready, const std::string& instanceDomain,
                            const Logger& logger);
};

}  // namespace nerix
