#include "SeedLoader.hpp"

#include <boost/json/value.hpp>
#include <charconv>
#include <set>
#include <stdexcept>
#include <string>

#include "Credentials.hpp"
#include "JsonFile.hpp"
#include "Totp.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error("seed: " + where + " " + what);
}

// Reads members of one seed object, naming the member in every error.
class Reader {
 public:
  Reader(const json::value& value, std::string where) : where_(std::move(where)) {
    if (!value.is_object()) fail(where_, "must be an object");
    object_ = &value.get_object();
  }

  [[nodiscard]] std::string string(std::string_view key) const {
    const auto* value = object_->if_contains(key);
    if (value == nullptr || !value->is_string()) fail(at(key), "must be a string");
    return std::string(value->get_string());
  }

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

 private:
  [[nodiscard]] std::string at(std::string_view key) const {
    return where_ + "." + std::string(key);
  }

  static Snowflake parseId(std::string_view text, const std::string& where) {
    Snowflake id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || id == 0) {
      fail(where, "must be a non-zero decimal snowflake");
    }
    return id;
  }

  const json::object* object_ = nullptr;
  std::string where_;
};

template <typename Each>
void forEach(const Reader& root, std::string_view key, Each each) {
  std::size_t index = 0;
  for (const auto& item : root.array(key)) {
    each(Reader(item, std::string(key) + "[" + std::to_string(index++) + "]"));
  }
}

}  // namespace

InstanceModel loadSeed(const json::value& seed) {
  InstanceModel model;
  const Reader root(seed, "document");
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
    user.verified = item.boolean("verified", true);
    user.totpSecret = item.optionalString("mfa_totp_secret");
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
    if (hash.size() != 64 || hash.find_first_not_of("0123456789abcdef") != std::string::npos) {
      fail("session token_sha256", "must be 64 lower-case hex digits");
    }
    model.addSessionHash(hash, userId);
  });
  forEach(root, "guilds", [&](const Reader& item) {
    Guild guild;
    guild.id = item.id("id");
    guild.name = item.string("name");
    guild.ownerId = item.id("owner_id");
    requireUser(guild.ownerId, "guild " + guild.name + " owner_id");
    guild.memberIds = item.ids("member_ids");
    for (const Snowflake member : guild.memberIds) {
      requireUser(member, "guild " + guild.name + " member_ids");
    }
    for (const auto& feature : item.array("features")) {
      if (!feature.is_string()) fail("guild " + guild.name + " features", "must hold strings");
      guild.features.emplace_back(feature.get_string());
    }
    model.addGuild(std::move(guild));
  });
  forEach(root, "channels", [&](const Reader& item) {
    Channel channel;
    channel.id = item.id("id");
    channel.guildId = item.optionalId("guild_id");
    const auto type = item.integer("type", 0);
    if (!isKnownChannelType(static_cast<int>(type))) fail("channel type", "is unknown");
    channel.type = static_cast<ChannelType>(type);
    channel.name = item.string("name");
    channel.topic = item.optionalString("topic");
    channel.position = static_cast<int>(item.integer("position", 0));
    channel.parentId = item.optionalId("parent_id");
    channel.recipientIds = item.ids("recipient_ids");
    const std::string where = "channel " + channel.name;
    if (isPrivateChannelType(channel.type) == channel.guildId.has_value()) {
      fail(where, "must have a guild_id exactly when it is a guild channel");
    }
    if (channel.guildId && model.guild(*channel.guildId) == nullptr) {
      fail(where + " guild_id", "names an unknown guild");
    }
    for (const Snowflake recipient : channel.recipientIds) requireUser(recipient, where);
    model.addChannel(std::move(channel));
  });
  forEach(root, "messages", [&](const Reader& item) {
    Message message;
    message.id = item.id("id");
    message.channelId = item.id("channel_id");
    message.authorId = item.id("author_id");
    message.content = item.string("content");
    requireUser(message.authorId, "message author_id");
    if (model.channel(message.channelId) == nullptr) {
      fail("message " + std::to_string(message.id) + " channel_id", "names an unknown channel");
    }
    model.addMessage(std::move(message));
  });
  return model;
}

InstanceModel loadSeedFile(const std::filesystem::path& file) {
  return loadSeed(readJsonFile(file));
}

}  // namespace nerix::instance
