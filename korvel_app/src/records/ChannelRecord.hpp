#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/PermissionOverwrite.hpp"
#include "records/RecordContext.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class UserCache;

// A guild channel or a private conversation. Private channels keep their recipients as ids; the
// users themselves live in the user cache.
class ChannelRecord {
 public:
  // Recipients of DMs and group DMs are put into the user cache; a personal notes channel's
  // only recipient is the current user. Throws JsonTypeError for a malformed payload.
  static ChannelRecord fromJson(const boost::json::value& payload, const RecordContext& context);
  // A channel as its guild lists it: the guild's id stands in for a missing `guild_id`.
  static ChannelRecord fromJson(const boost::json::value& payload, const RecordContext& context,
                                std::optional<Snowflake> listedGuildId);

  ChannelRecord withUpdates(const boost::json::value& partial, const RecordContext& context) const;
  // Adds or replaces the overwrite with the same id; a private channel stays as it is.
  ChannelRecord withOverwrite(const PermissionOverwrite& overwrite) const;
  // Compares every member except the nicks and the counters, which views don't redraw for.
  bool equals(const ChannelRecord& other) const;
  // Recipients are written as the cached users' objects (just the id for an unknown one).
  boost::json::object toJSON(const UserCache* users = nullptr) const;

  const std::string& instanceId() const { return instanceId_; }
  Snowflake id() const { return id_; }
  std::optional<Snowflake> guildId() const { return guildId_; }
  const std::optional<std::string>& name() const { return name_; }
  const std::optional<std::string>& topic() const { return topic_; }
  const std::optional<std::string>& url() const { return url_; }
  const std::optional<std::string>& icon() const { return icon_; }
  std::optional<Snowflake> ownerId() const { return ownerId_; }
  std::int32_t type() const { return type_; }
  std::int32_t position() const { return position_; }
  std::optional<Snowflake> parentId() const { return parentId_; }
  std::optional<std::int32_t> bitrate() const { return bitrate_; }
  std::optional<std::int32_t> userLimit() const { return userLimit_; }
  const std::optional<std::string>& rtcRegion() const { return rtcRegion_; }
  std::optional<Snowflake> lastMessageId() const { return lastMessageId_; }
  std::optional<std::int64_t> lastPinTimestamp() const { return lastPinTimestamp_; }
  // Sorted by id.
  const std::vector<PermissionOverwrite>& permissionOverwrites() const {
    return permissionOverwrites_;
  }
  const PermissionOverwrite* getOverwrite(Snowflake id) const;
  const std::vector<Snowflake>& recipientIds() const { return recipientIds_; }
  bool nsfw() const { return nsfw_; }
  std::int32_t rateLimitPerUser() const { return rateLimitPerUser_; }
  // Sorted by user id.
  const std::vector<std::pair<Snowflake, std::string>>& nicks() const { return nicks_; }
  const std::string* getNick(Snowflake userId) const;
  std::int32_t flags() const { return flags_; }
  std::optional<std::int64_t> memberCount() const { return memberCount_; }
  std::optional<std::int64_t> messageCount() const { return messageCount_; }
  std::optional<std::int64_t> totalMessageSent() const { return totalMessageSent_; }
  // Null when absent.
  const std::shared_ptr<const boost::json::value>& defaultReactionEmoji() const {
    return defaultReactionEmoji_;
  }

  bool isPrivate() const;
  bool isDM() const;
  bool isGroupDM() const;
  bool isPersonalNotes() const;
  bool isGuildText() const;
  bool isText() const { return isGuildText(); }
  bool isGuildVoice() const;
  bool isVoice() const { return isGuildVoice(); }
  bool isGuildCategory() const;
  bool isNSFW() const { return nsfw_; }
  bool hasFlag(std::int32_t bits) const { return (flags_ & bits) == bits; }
  // The other user of a DM; nullopt for every other type.
  std::optional<Snowflake> getRecipientId() const;
  std::int64_t createdAt() const { return id_.timestamp(); }
  bool isPinned(const std::vector<Snowflake>& pinnedDmIds) const;

 private:
  ChannelRecord() = default;
  void readRecipients(const boost::json::value* recipients, const RecordContext& context,
                      const std::string& errorContext);

  std::string instanceId_;
  Snowflake id_;
  std::optional<Snowflake> guildId_;
  std::optional<std::string> name_;
  std::optional<std::string> topic_;
  std::optional<std::string> url_;
  std::optional<std::string> icon_;
  std::optional<Snowflake> ownerId_;
  std::int32_t type_ = 0;
  std::int32_t position_ = 0;
  std::optional<Snowflake> parentId_;
  std::optional<std::int32_t> bitrate_;
  std::optional<std::int32_t> userLimit_;
  std::optional<std::string> rtcRegion_;
  std::optional<Snowflake> lastMessageId_;
  std::optional<std::int64_t> lastPinTimestamp_;
  std::vector<PermissionOverwrite> permissionOverwrites_;
  std::vector<Snowflake> recipientIds_;
  bool nsfw_ = false;
  std::int32_t rateLimitPerUser_ = 0;
  std::vector<std::pair<Snowflake, std::string>> nicks_;
  std::int32_t flags_ = 0;
  std::optional<std::int64_t> memberCount_;
  std::optional<std::int64_t> messageCount_;
  std::optional<std::int64_t> totalMessageSent_;
  std::shared_ptr<const boost::json::value> defaultReactionEmoji_;
};

using ChannelRecordPtr = std::shared_ptr<const ChannelRecord>;

}  // namespace nerix
