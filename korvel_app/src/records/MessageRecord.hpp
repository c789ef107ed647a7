#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/MessageReaction.hpp"
#include "records/RecordContext.hpp"
#include "records/UserRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// A message of a channel, sent or pending. Nested content that only views read (embeds,
// attachments, stickers, channel mentions, forwarded copies) is kept as frozen JSON shared
// between the records derived from one another.
class MessageRecord {
 public:
  struct Reference {
    std::optional<Snowflake> messageId;
    std::optional<Snowflake> channelId;
    std::optional<Snowflake> guildId;
    std::int32_t type = 0;
    bool operator==(const Reference&) const = default;
  };
  struct Call {
    std::vector<Snowflake> participants;
    std::optional<std::int64_t> endedTimestamp;
    bool operator==(const Call&) const = default;
  };
  using FrozenArray = std::shared_ptr<const boost::json::array>;

  // Unless `skipUserCaching`, the author (not of a webhook message) and the mentioned users are
  // written into the user cache first. The referenced message never caches users.
  static MessageRecord fromJson(const boost::json::value& payload, const RecordContext& context,
                                bool skipUserCaching = false);

  // Keeps id, channel and timestamp; `mention_everyone`, `mentions` and `mention_roles` take
  // null as "clear"; every other member only takes values. Never writes users into the cache.
  MessageRecord withUpdates(const boost::json::value& partial, const RecordContext& context) const;
  // Adds or removes one reaction with `emoji`; `isMe` says the current user is the reactor.
  MessageRecord withReaction(const ReactionEmoji& emoji, bool add = true, bool isMe = false) const;
  MessageRecord withoutReactionEmoji(const ReactionEmoji& emoji) const;
  bool equals(const MessageRecord& other) const;
  boost::json::object toJSON() const;
  // Exactly one of them is missing, or both exist and differ.
  static bool hasRenderChanges(const MessageRecord* a, const MessageRecord* b);

  const std::string& instanceId() const { return instanceId_; }
  Snowflake id() const { return id_; }
  Snowflake channelId() const { return channelId_; }
  std::optional<Snowflake> guildId() const { return guildId_; }
  const UserRecordPtr& author() const { return author_; }
  std::optional<Snowflake> webhookId() const { return webhookId_; }
  std::int32_t type() const { return type_; }
  std::int32_t flags() const { return flags_; }
  bool pinned() const { return pinned_; }
  bool mentionEveryone() const { return mentionEveryone_; }
  const std::string& content() const { return content_; }
  std::int64_t timestamp() const { return timestamp_; }
  std::optional<std::int64_t> editedTimestamp() const { return editedTimestamp_; }
  const std::vector<UserRecordPtr>& mentions() const { return mentions_; }
  const std::vector<Snowflake>& mentionRoles() const { return mentionRoles_; }
  // The frozen lists; never null.
  const boost::json::array& mentionChannels() const;
  const boost::json::array& embeds() const;
  const boost::json::array& attachments() const;
  // The `stickers` list as sent, also what a retry sends again.
  const boost::json::array& stickerItems() const;
  const std::vector<MessageReaction>& reactions() const { return reactions_; }
  const std::optional<Reference>& messageReference() const { return messageReference_; }
  const std::shared_ptr<const MessageRecord>& referencedMessage() const {
    return referencedMessage_;
  }
  // Null when the message forwards nothing.
  const FrozenArray& messageSnapshots() const { return messageSnapshots_; }
  const std::optional<Call>& call() const { return call_; }
  std::string_view state() const { return state_; }
  const std::optional<std::string>& nonce() const { return nonce_; }
  bool blocked() const { return blocked_; }
  const std::optional<std::string>& loggingName() const { return loggingName_; }
  const std::vector<std::string>& invites() const { return invites_; }
  const std::vector<std::string>& themes() const { return themes_; }
  // Send metadata of an optimistic message, carried for a retry; null when absent.
  const std::shared_ptr<const boost::json::value>& allowedMentions() const {
    return allowedMentions_;
  }
  const std::optional<std::string>& favoriteMemeId() const { return favoriteMemeId_; }

  // Invite codes and theme ids found in the content by the content parsers.
  MessageRecord withContentLinks(std::vector<std::string> invites,
                                 std::vector<std::string> themes) const;

  bool hasFlag(std::int32_t bits) const { return (flags_ & bits) == bits; }
  bool suppressEmbeds() const;
  bool suppressNotifications() const;
  bool isSilent() const { return suppressNotifications(); }
  bool isUserMessage() const;
  bool isClientSystemMessage() const;
  bool isSystemMessage() const { return !isUserMessage(); }
  bool isAuthor(Snowflake userId) const { return author_->id() == userId; }
  bool isCurrentUserAuthor(Snowflake currentUserId) const { return isAuthor(currentUserId); }
  bool isSending() const;
  bool isSent() const;
  bool hasFailed() const;
  bool isEditing() const;
  const MessageReaction* getReaction(const ReactionEmoji& emoji) const;

 private:
  MessageRecord() = default;

  std::string instanceId_;
  Snowflake id_;
  Snowflake channelId_;
  std::optional<Snowflake> guildId_;
  UserRecordPtr author_;
  std::optional<Snowflake> webhookId_;
  std::int32_t type_ = 0;
  std::int32_t flags_ = 0;
  bool pinned_ = false;
  bool mentionEveryone_ = false;
  bool blocked_ = false;
  std::string content_;
  std::int64_t timestamp_ = 0;
  std::optional<std::int64_t> editedTimestamp_;
  std::vector<UserRecordPtr> mentions_;
  std::vector<Snowflake> mentionRoles_;
  FrozenArray mentionChannels_;
  FrozenArray embeds_;
  FrozenArray attachments_;
  FrozenArray stickerItems_;
  std::vector<MessageReaction> reactions_;
  std::optional<Reference> messageReference_;
  std::shared_ptr<const MessageRecord> referencedMessage_;
  FrozenArray messageSnapshots_;
  std::optional<Call> call_;
  std::string_view state_;
  std::optional<std::string> nonce_;
  std::optional<std::string> loggingName_;
  std::vector<std::string> invites_;
  std::vector<std::string> themes_;
  std::shared_ptr<const boost::json::value> allowedMentions_;
  std::optional<std::string> favoriteMemeId_;
};

using MessageRecordPtr = std::shared_ptr<const MessageRecord>;

}  // namespace nerix
