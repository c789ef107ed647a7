/*
 * Builds an InstanceModel from a JSON seed document, checking each member as it is read. Any
 * failure throws std::runtime_error with a "seed:" message that names the offending member. Reader
 * wraps one JSON object with its error path and reads typed members, giving defaults for absent
 * optional ones; forEach and forEachIn walk an array of objects and extend that path with the
 * index. loadSeed reads the sections in a fixed order: users, sessions, guilds, channels,
 * messages, relationships, presences and user_states. It checks references against what earlier
 * sections put into the model or into userIds. Channels are walked twice, so that a category may
 * follow its children.
 */
#include "SeedLoader.hpp"

#include <algorithm>
#include <boost/json/value.hpp>
#include <charconv>
#include <set>
#include <stdexcept>
#include <string>

#include "Credentials.hpp"
#include "JsonFile.hpp"
#include "Permissions.hpp"
#include "Totp.hpp"
#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// Example: fail("users[0].id", "must be a string") throws "seed: users[0].id must be a string".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error("seed: " + where + " " + what);
}

// The whole text must be a decimal number, so "", "12a" and "0" all fail and no seeded id is zero.
Snowflake parseSeedId(std::string_view text, const std::string& where) {
  Snowflake id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || id == 0) {
    fail(where, "must be a non-zero decimal snowflake");
  }
  return id;
}

// Reads members of one seed object, naming the member in every error.
class Reader {
 public:
  // object_ points into the caller's JSON value, which must outlive the Reader.
  Reader(const json::value& value, std::string where) : where_(std::move(where)) {
    if (!value.is_object()) fail(where_, "must be an object");
    object_ = &value.get_object();
  }

  [[nodiscard]] std::string string(std::string_view key) const {
    const auto* value = object_->if_contains(key);
    if (value == nullptr || !value->is_string()) fail(at(key), "must be a string");
    return std::string(value->get_string());
  }

  // An absent or null member means none; any other non-string value fails through string().
  [[nodiscard]] std::optional<std::string> optionalString(std::string_view key) const {
    const auto* value = object_->if_contains(key);
    if (value == nullptr || value->is_null()) return std::nullopt;
    return string(key);
  }

  [[nodiscard]] Snowflake id(std::string_view key) const { return parseId(string(key), at(key)); }

  [[nodiscard]] std::optional<Snowflake> optionalId(std::string_view key) const {
    const auto text = optionalString(key);
    if (!text) return std::nullopt;
    return parseId(*text, at(key));
  }

  // Only values that boost.json holds as int64 pass, so 1.5, "3" or true fail; an absent key gives
  // the fallback.
  [[nodiscard]] std::int64_t integer(std::string_view key, std::int64_t fallback) const {
    const auto* value = object_->if_contains(key);
    if (value == nullptr) return fallback;
    if (!value->is_int64()) fail(at(key), "must be an integer");
    return value->get_int64();
  }

  [[nodiscard]] bool boolean(std::string_view key, bool fallback) const {
    const auto* value = object_->if_contains(key);
    if (value == nullptr) return fallback;
    if (!value->is_bool()) fail(at(key), "must be a boolean");
    return value->get_bool();
  }

  [[nodiscard]] const json::array& array(std::string_view key) const {
    // Absent keys yield this shared empty array, so callers loop zero times. A present null is not
    // an array and fails.
    static const json::array kEmpty;
    const auto* value = object_->if_contains(key);
    if (value == nullptr) return kEmpty;
    if (!value->is_array()) fail(at(key), "must be an array");
    return value->get_array();
  }

  [[nodiscard]] std::vector<Snowflake> ids(std::string_view key) const {
    std::vector<Snowflake> result;
    std::size_t index = 0;
    for (const auto& item : array(key)) {
      const std::string where = at(key) + "[" + std::to_string(index++) + "]";
      if (!item.is_string()) fail(where, "must be a string");
      result.push_back(parseId(item.get_string(), where));
    }
    return result;
  }

  // A permission set: a decimal string (as on the wire) or a non-negative integer.
  [[nodiscard]] std::uint64_t permissions(std::string_view key, std::uint64_t fallback) const {
    const auto* value = object_->if_contains(key);
    if (value == nullptr) return fallback;
    // Example: 8 and "8" both give 8. The value -1 is neither a non-negative integer nor a string
    // and fails, as do "" and "8x".
    if (value->is_int64() && value->get_int64() >= 0) {
      return static_cast<std::uint64_t>(value->get_int64());
    }
    std::uint64_t bits = 0;
    if (value->is_string()) {
      const std::string_view text = value->get_string();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bits);
      if (!text.empty() && error == std::errc{} && end == text.data() + text.size()) return bits;
    }
    fail(at(key), "must be a permission set (a decimal string)");
  }

  // A member that must be a JSON object when present (empty when absent).
  [[nodiscard]] json::object object(std::string_view key) const {
    // Unlike array(), a null member counts as absent here.
    const auto* value = object_->if_contains(key);
    if (value == nullptr || value->is_null()) return {};
    if (!value->is_object()) fail(at(key), "must be an object");
    // The object is returned as a copy, so the result does not refer into the seed document.
    return value->get_object();
  }

  [[nodiscard]] const json::value* find(std::string_view key) const {
    return object_->if_contains(key);
  }

  [[nodiscard]] const std::string& where() const { return where_; }

  // This builds the error path of a member: where "users[2]" and key "email" give
  // "users[2].email".
  [[nodiscard]] std::string at(std::string_view key) const {
    return where_ + "." + std::string(key);
  }

 private:
  static Snowflake parseId(std::string_view text, const std::string& where) {
    return parseSeedId(text, where);
  }

  const json::object* object_ = nullptr;
  std::string where_;
};

// Top-level lists get paths like "guilds[1]", so an error inside one names the list and the index.
template <typename Each>
void forEach(const Reader& root, std::string_view key, Each each) {
  std::size_t index = 0;
  for (const auto& item : root.array(key)) {
    each(Reader(item, std::string(key) + "[" + std::to_string(index++) + "]"));
  }
}

// The same for a list inside a seed object, naming both in errors.
template <typename Each>
void forEachIn(const Reader& parent, std::string_view key, Each each) {
  std::size_t index = 0;
  for (const auto& item : parent.array(key)) {
    // Example: the roles inside guilds[1] get paths like "guilds[1].roles[0]".
    each(Reader(item, parent.at(key) + "[" + std::to_string(index++) + "]"));
  }
}

// The range is checked on the 64-bit value before narrowing, so the cast to int keeps the value.
int smallInteger(const Reader& item, std::string_view key, int fallback, int low, int high) {
  const auto value = item.integer(key, fallback);
  if (value < low || value > high) {
    fail(item.at(key), "must be from " + std::to_string(low) + " to " + std::to_string(high));
  }
  return static_cast<int>(value);
}

Role readRole(const Reader& item) {
  Role role;
  role.id = item.id("id");
  role.name = item.string("name");
  // The colour is limited to 24 bits, so 0xFFFFFF is the largest value accepted.
  role.color = static_cast<std::uint32_t>(smallInteger(item, "color", 0, 0, 0xFFFFFF));
  role.position = smallInteger(item, "position", 0, 0, 1000);
  role.permissions = item.permissions("permissions", 0);
  role.hoist = item.boolean("hoist", false);
  role.mentionable = item.boolean("mentionable", false);
  return role;
}

RelationshipType relationshipType(const Reader& item) {
  // A missing type takes the fallback 0 and fails, so this member is effectively required.
  const auto type = item.integer("type", 0);
  if (type < 1 || type > 4) fail(item.at("type"), "must be 1 (friend) to 4 (outgoing request)");
  return static_cast<RelationshipType>(type);
}

// The other side of a relationship: friends are mutual, a request is incoming on one side and
// outgoing on the other; blocking is one-sided.
std::optional<RelationshipType> mirrored(RelationshipType type) {
  // Blocked has no mirror, so only the blocking side gets an entry.
  switch (type) {
    case RelationshipType::Friend:
      return RelationshipType::Friend;
    case RelationshipType::IncomingRequest:
      return RelationshipType::OutgoingRequest;
    case RelationshipType::OutgoingRequest:
      return RelationshipType::IncomingRequest;
    case RelationshipType::Blocked:
      break;
  }
  return std::nullopt;
}

}  // namespace

InstanceModel loadSeed(const json::value& seed) {
  InstanceModel model;
  const Reader root(seed, "document");
  // requireUser only knows users seeded so far, which is why users are read before every other
  // section.
  std::set<Snowflake> userIds;
  forEach(root, "users", [&](const Reader& item) {
    User user;
    user.id = item.id("id");
    user.username = item.string("username");
    user.discriminator = item.string("discriminator");
    user.globalName = item.optionalString("global_name");
    user.email = item.string("email");
    user.passwordHash = item.string("password_hash");
    if (!isPasswordHash(user.passwordHash)) {
      fail("user " + user.username + " password_hash", "is not a pbkdf2-sha256 hash");
    }
    user.bot = item.boolean("bot", false);
    user.flags = static_cast<std::uint64_t>(item.integer("flags", 0));
    // verified defaults to true when absent, while bot and ip_authorization_required default to
    // false.
    user.verified = item.boolean("verified", true);
    user.totpSecret = item.optionalString("mfa_totp_secret");
    // mfa_totp_secret must decode through Totp::fromBase32; it is stored as written.
    if (user.totpSecret && !Totp::fromBase32(*user.totpSecret)) {
      fail("user " + user.username + " mfa_totp_secret", "is not base32");
    }
    user.smsPhone = item.optionalString("mfa_sms");
    if (user.smsPhone && !user.totpSecret) {
      // SMS codes are a second factor beside an authenticator, never alone.
      fail("user " + user.username + " mfa_sms", "needs mfa_totp_secret");
    }
    for (const auto& code : item.array("mfa_backup_codes")) {
      if (!code.is_string() || code.get_string().empty()) {
        fail("user " + user.username + " mfa_backup_codes", "must hold non-empty strings");
      }
      user.backupCodes.push_back(BackupCode{std::string(code.get_string()), false});
    }
    user.ipAuthorizationRequired = item.boolean("ip_authorization_required", false);
    // Repeats are checked after the rest of the user is read, so the error can name the user.
    if (!userIds.insert(user.id).second) fail("user " + user.username, "repeats an id");
    model.addUser(std::move(user));
  });
  const auto requireUser = [&](Snowflake id, const std::string& where) {
    if (userIds.count(id) == 0) fail(where, "names an unknown user " + std::to_string(id));
  };
  forEach(root, "sessions", [&](const Reader& item) {
    const Snowflake userId = item.id("user_id");
    requireUser(userId, "session");
    const std::string hash = item.string("token_sha256");
    // Sessions are seeded by a 64-digit lower-case hex hash of the token; upper-case hex is
    // refused.
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
      fail("session token_sha256", "must be 64 lower-case hex digits");
    }
    model.addSessionHash(hash, userId);
  });
  forEach(root, "guilds", [&](const Reader& item) {
    Guild guild;
    guild.id = item.id("id");
    guild.name = item.string("name");
    const std::string where = "guild " + guild.name;
    // The owner must be a seeded user here and, further down, a member of this guild.
    guild.ownerId = item.id("owner_id");
    requireUser(guild.ownerId, where + " owner_id");
    guild.description = item.optionalString("description");
    guild.systemChannelId = item.optionalId("system_channel_id");
    guild.afkChannelId = item.optionalId("afk_channel_id");
    // The afk timeout must lie from 0 to 86400; the levels below have equally narrow ranges.
    guild.afkTimeout = smallInteger(item, "afk_timeout", 0, 0, 86400);
    guild.verificationLevel = smallInteger(item, "verification_level", 0, 0, 4);
    guild.mfaLevel = smallInteger(item, "mfa_level", 0, 0, 1);
    guild.defaultMessageNotifications =
        smallInteger(item, "default_message_notifications", 0, 0, 1);
    for (const auto& feature : item.array("features")) {
      if (!feature.is_string()) fail(where + " features", "must hold strings");
      guild.features.emplace_back(feature.get_string());
    }
    // roleIds only spots repeats among this guild's roles.
    std::set<Snowflake> roleIds;
    forEachIn(item, "roles", [&](const Reader& roleItem) {
      Role role = readRole(roleItem);
      if (!roleIds.insert(role.id).second) fail(roleItem.where(), "repeats a role id");
      guild.roles.push_back(std::move(role));
    });
    // Every guild has an @everyone role, whose id is the guild's.
    if (guild.role(guild.id) == nullptr) {
      Role everyone;
      everyone.id = guild.id;
      everyone.name = "@everyone";
      everyone.permissions = permission::kDefault;
      guild.roles.insert(guild.roles.begin(), std::move(everyone));
    }
    // Every seeded member gets as join time the milliseconds that unixMsOf derives from the
    // guild's id.
    const std::int64_t createdMs = unixMsOf(guild.id);
    // A user listed both in member_ids and in members fails as a repeated member.
    const auto addMember = [&](Member member, const std::string& at) {
      requireUser(member.userId, at);
      if (guild.member(member.userId) != nullptr) fail(at, "repeats a member");
      guild.members.push_back(std::move(member));
    };
    std::size_t index = 0;
    // member_ids gives bare members without nick, roles, mute or deaf; members gives the full
    // form.
    for (const Snowflake id : item.ids("member_ids")) {
      Member member;
      member.userId = id;
      member.joinedAtMs = createdMs;
      addMember(std::move(member), where + " member_ids[" + std::to_string(index++) + "]");
    }
    forEachIn(item, "members", [&](const Reader& memberItem) {
      Member member;
      member.userId = memberItem.id("user_id");
      member.nick = memberItem.optionalString("nick");
      member.joinedAtMs = createdMs;
      member.mute = memberItem.boolean("mute", false);
      member.deaf = memberItem.boolean("deaf", false);
      for (const Snowflake roleId : memberItem.ids("roles")) {
        // A member's roles must be among the guild's roles read above, and may not name @everyone,
        // whose id is the guild's.
        if (roleId == guild.id || guild.role(roleId) == nullptr) {
          fail(memberItem.at("roles"), "names a role the guild does not have");
        }
        member.roleIds.push_back(roleId);
      }
      addMember(std::move(member), memberItem.where());
    });
    // This is checked after both member lists, so the owner may be listed in either.
    if (guild.member(guild.ownerId) == nullptr) fail(where + " owner_id", "must be a member");
    forEachIn(item, "emojis", [&](const Reader& emojiItem) {
      guild.emojis.push_back(Emoji{emojiItem.id("id"), emojiItem.string("name"),
                                   emojiItem.boolean("animated", false)});
    });
    forEachIn(item, "stickers", [&](const Reader& stickerItem) {
      guild.stickers.push_back(Sticker{stickerItem.id("id"), stickerItem.string("name"),
                                       stickerItem.optionalString("description").value_or(""),
                                       stickerItem.optionalString("tags").value_or("")});
    });
    model.addGuild(std::move(guild));
  });
  forEach(root, "channels", [&](const Reader& item) {
    Channel channel;
    channel.id = item.id("id");
    channel.guildId = item.optionalId("guild_id");
    const auto type = item.integer("type", 0);
    // type defaults to 0 when absent and must be one that isKnownChannelType accepts.
    if (!isKnownChannelType(static_cast<int>(type))) fail("channel type", "is unknown");
    channel.type = static_cast<ChannelType>(type);
    channel.name = item.string("name");
    channel.topic = item.optionalString("topic");
    channel.position = static_cast<int>(item.integer("position", 0));
    channel.parentId = item.optionalId("parent_id");
    channel.recipientIds = item.ids("recipient_ids");
    channel.ownerId = item.optionalId("owner_id");
    channel.nsfw = item.boolean("nsfw", false);
    channel.rateLimitPerUser = smallInteger(item, "rate_limit_per_user", 0, 0, 21600);
    // bitrate defaults to 64000 and must lie from 8000 to 384000 for every channel type.
    channel.bitrate = smallInteger(item, "bitrate", 64000, 8000, 384000);
    channel.userLimit = smallInteger(item, "user_limit", 0, 0, 99);
    const std::string where = "channel " + channel.name;
    // A private channel type must have no guild_id, and any other type must have one; either
    // mismatch fails.
    if (isPrivateChannelType(channel.type) == channel.guildId.has_value()) {
      fail(where, "must have a guild_id exactly when it is a guild channel");
    }
    // Guilds are seeded before channels, so guild_id can be checked against the model now.
    const Guild* guild = channel.guildId ? model.guild(*channel.guildId) : nullptr;
    if (channel.guildId && guild == nullptr) fail(where + " guild_id", "names an unknown guild");
    for (const Snowflake recipient : channel.recipientIds) requireUser(recipient, where);
    // owner_id is allowed only on a group DM and must be one of its recipients.
    if (channel.ownerId && (channel.type != ChannelType::GroupDm ||
                            std::find(channel.recipientIds.begin(), channel.recipientIds.end(),
                                      *channel.ownerId) == channel.recipientIds.end())) {
      fail(where + " owner_id", "must be a recipient of a group DM");
    }
    forEachIn(item, "permission_overwrites", [&](const Reader& overwriteItem) {
      if (guild == nullptr) fail(overwriteItem.where(), "is only for guild channels");
      PermissionOverwrite overwrite;
      overwrite.id = overwriteItem.id("id");
      overwrite.type = smallInteger(overwriteItem, "type", 0, 0, 1);
      overwrite.allow = overwriteItem.permissions("allow", 0);
      overwrite.deny = overwriteItem.permissions("deny", 0);
      // A role overwrite must name a role of this guild, while a user overwrite may name any
      // seeded user.
      const bool known = overwrite.type == PermissionOverwrite::kRole
                             ? guild->role(overwrite.id) != nullptr
                             : model.user(overwrite.id) != nullptr;
      if (!known) fail(overwriteItem.at("id"), "names no role of the guild or no user");
      channel.overwrites.push_back(overwrite);
    });
    model.addChannel(std::move(channel));
  });
  // Parents are checked once every channel is known: a category may come after its channels.
  forEach(root, "channels", [&](const Reader& item) {
    // This lookup finds the channel added for this id in the first pass, since the load would have
    // stopped otherwise.
    const Channel* channel = model.channel(item.id("id"));
    if (!channel->parentId) return;
    const Channel* parent = model.channel(*channel->parentId);
    // Example: a channel whose parent is a text channel, or a category of another guild, fails.
    if (parent == nullptr || parent->type != ChannelType::GuildCategory ||
        parent->guildId != channel->guildId) {
      fail("channel " + channel->name + " parent_id", "must name a category of the same guild");
    }
  });
  forEach(root, "messages", [&](const Reader& item) {
    Message message;
    message.id = item.id("id");
    message.channelId = item.id("channel_id");
    message.authorId = item.id("author_id");
    message.content = item.string("content");
    requireUser(message.authorId, "message author_id");
    // Messages come after channels, so channel_id is checked against the model.
    if (model.channel(message.channelId) == nullptr) {
      fail("message " + std::to_string(message.id) + " channel_id", "names an unknown channel");
    }
    model.addMessage(std::move(message));
  });
  forEach(root, "relationships", [&](const Reader& item) {
    const Snowflake owner = item.id("user_id");
    const Snowflake target = item.id("target_id");
    requireUser(owner, item.at("user_id"));
    requireUser(target, item.at("target_id"));
    if (owner == target) fail(item.where(), "relates a user to themselves");
    Relationship relationship;
    relationship.targetId = target;
    relationship.type = relationshipType(item);
    // Without since, the time comes from isoTimeOf of the larger of the two user ids, and both
    // sides share it.
    relationship.since = item.optionalString("since").value_or(isoTimeOf(std::max(owner, target)));
    relationship.nickname = item.optionalString("nickname");
    // The mirrored entry goes to the target with the same since but without the nickname.
    if (const auto other = mirrored(relationship.type)) {
      Relationship back;
      back.targetId = owner;
      back.type = *other;
      back.since = relationship.since;
      model.setRelationship(target, std::move(back));
    }
    model.setRelationship(owner, std::move(relationship));
  });
  forEach(root, "presences", [&](const Reader& item) {
    Presence presence;
    presence.userId = item.id("user_id");
    requireUser(presence.userId, item.at("user_id"));
    presence.status = item.string("status");
    // A status must be one of these five words exactly; case is not folded.
    static const std::set<std::string, std::less<>> kStatuses{"online", "idle", "dnd", "invisible",
                                                              "offline"};
    if (!kStatuses.contains(presence.status)) fail(item.at("status"), "is not a status");
    presence.mobile = item.boolean("mobile", false);
    presence.afk = item.boolean("afk", false);
    const json::object custom = item.object("custom_status");
    // An absent, null or empty custom_status is stored as JSON null.
    presence.customStatus = custom.empty() ? json::value(nullptr) : json::value(custom);
    model.setPresence(std::move(presence));
  });
  forEach(root, "user_states", [&](const Reader& item) {
    const Snowflake userId = item.id("user_id");
    requireUser(userId, item.at("user_id"));
    UserState state;
    state.settings = item.object("settings");
    // This pass only validates the entries; they are copied unchanged afterwards.
    forEachIn(item, "guild_settings", [&](const Reader& entry) {
      // Only the guild is checked; the rest is the client's business and served as given.
      const auto guildId = entry.optionalId("guild_id");
      if (guildId && model.guild(*guildId) == nullptr) {
        fail(entry.at("guild_id"), "names an unknown guild");
      }
      // Each key must parse as a non-zero snowflake, and each value must be an object.
      for (const auto& [channelId, override] : entry.object("channel_overrides")) {
        if (!override.is_object()) fail(entry.at("channel_overrides"), "must hold objects");
        (void)parseSeedId(channelId, entry.at("channel_overrides"));
      }
    });
    // The entries are stored as the raw JSON from the seed, after all of them passed the checks
    // above.
    for (const auto& entry : item.array("guild_settings")) state.guildSettings.push_back(entry);
    forEachIn(item, "read_states", [&](const Reader& entry) {
      ReadState readState;
      readState.channelId = entry.id("channel_id");
      if (model.channel(readState.channelId) == nullptr) {
        fail(entry.at("channel_id"), "names an unknown channel");
      }
      readState.lastMessageId = entry.optionalId("last_message_id");
      // mention_count must lie from 0 to 1000000.
      readState.mentionCount = smallInteger(entry, "mention_count", 0, 0, 1000000);
      readState.lastPinTimestamp = entry.optionalString("last_pin_timestamp");
      state.readStates.push_back(std::move(readState));
    });
    for (const auto& [target, note] : item.object("notes")) {
      // Each key of notes is a user id in decimal, and each value must be a string.
      const auto id = parseSeedId(target, item.at("notes"));
      if (!note.is_string()) fail(item.at("notes"), "must map user ids to strings");
      state.notes[id] = std::string(note.get_string());
    }
    for (const Snowflake channel : item.ids("pinned_dms")) {
      // Pinned DMs must name channels already in the model.
      if (model.channel(channel) == nullptr)
        fail(item.at("pinned_dms"), "names an unknown channel");
      state.pinnedDms.push_back(channel);
    }
    model.setUserState(userId, std::move(state));
  });
  return model;
}

InstanceModel loadSeedFile(const std::filesystem::path& file) {
  // Reads and parses the file with readJsonFile, then loads it through loadSeed with all of its
  // checks.
  return loadSeed(readJsonFile(file));
}

}  // namespace nerix::instance
