/*
 * Builds immutable MessageRecord values from wire JSON, derives changed copies of them, compares
 * them and writes them back out. fromJson reads a full payload and resolves the author and
 * mentioned users through the context's user cache. withUpdates copies the record and overlays
 * only the keys a partial payload carries. withReaction, withoutReactionEmoji and withContentLinks
 * each return a changed copy and leave the original untouched. Nested view-only lists are held as
 * shared frozen JSON, so copies share them, and a null list reads as empty through the accessors
 * and in equals. toJSON writes the record back under the same wire keys that fromJson reads.
 */
#include "records/MessageRecord.hpp"

#include <algorithm>

#include "constants/MessageFlags.hpp"
#include "constants/MessageStates.hpp"
#include "constants/MessageTypes.hpp"
#include "records/CachedUsers.hpp"
#include "records/EmbedIdRegistry.hpp"
#include "records/RecordReader.hpp"
#include "records/UserCache.hpp"

namespace nerix {

namespace {

// Shared empty list handed out by reference whenever a frozen array is null, so the list accessors
// always return a valid reference. sameArray also uses it to treat a null list as empty.
const boost::json::array kEmptyArray;

// Returns `current` when the state key carries no string value. Otherwise it returns the matching
// MessageStates constant itself rather than field.value(), so the stored string_view refers to the
// constant and not to characters inside the payload. Any other string is rejected through
// reader.fail.
std::string_view readState(const RecordReader& reader, std::string_view current) {
  const auto field = reader.string("state");
  if (!field.hasValue()) return current;
  for (const auto state : {MessageStates::SENT, MessageStates::SENDING, MessageStates::EDITING,
                           MessageStates::FAILED}) {
    if (field.value() == state) return state;
  }
  reader.fail("state", "must be a message state");
}

// Builds a new UserRecord tagged with the context's instance id and leaves the user cache
// untouched. It is used for webhook authors and as the fallback of lookupUser.
UserRecordPtr freshUser(const boost::json::value& payload, const RecordContext& context) {
  return std::make_shared<const UserRecord>(UserRecord::fromJson(payload, context.instanceId));
}

// The cached user, or one built from the payload without caching it.
UserRecordPtr lookupUser(const boost::json::value& payload, const RecordContext& context) {
  // The id is read, and required, only when a cache is present. With no cache, or on a cache miss,
  // the user is built fresh.
  if (context.users) {
    const RecordReader reader(payload, "User");
    if (auto cached = context.users->getUser(reader.requireSnowflake("id"))) return cached;
  }
  return freshUser(payload, context);
}

// A missing id yields a standard emoji, which sameEmoji matches by name. A missing name becomes ""
// and a missing animated flag becomes false.
ReactionEmoji readEmoji(const boost::json::object& object, const std::string& context) {
  const RecordReader reader(object, context);
  ReactionEmoji emoji;
  emoji.id = reader.snowflake("id").optional();
  emoji.name = reader.string("name").valueOr("");
  emoji.animated = reader.boolean("animated").valueOr(false);
  return emoji;
}

boost::json::object emojiToJson(const ReactionEmoji& emoji) {
  boost::json::object out;
  out["id"] = idToJson(emoji.id);
  out["name"] = emoji.name;
  // animated is written only when true, and readEmoji reads an absent flag as false, so the flag
  // round-trips.
  if (emoji.animated) out["animated"] = true;
  return out;
}

// Each item must carry an emoji object or reader.fail is called. count defaults to 0, while me and
// me_burst stay empty when absent, which keeps an absent flag distinct from an explicit false.
std::vector<MessageReaction> readReactions(const boost::json::array& list) {
  std::vector<MessageReaction> out;
  out.reserve(list.size());
  for (const auto& item : list) {
    const RecordReader reader(item, "Message.reactions");
    const auto emoji = reader.object("emoji");
    if (!emoji.hasValue()) reader.fail("emoji", "is required");
    MessageReaction reaction;
    reaction.emoji = readEmoji(*emoji.value(), "Message.reactions.emoji");
    reaction.count = reader.integer("count").valueOr(0);
    reaction.me = reader.boolean("me").optional();
    reaction.meBurst = reader.boolean("me_burst").optional();
    out.push_back(std::move(reaction));
  }
  return out;
}

// Each id stays empty when absent, and type defaults to 0.
MessageRecord::Reference readReference(const boost::json::object& object) {
  const RecordReader reader(object, "Message.message_reference");
  MessageRecord::Reference reference;
  reference.messageId = reader.snowflake("message_id").optional();
  reference.channelId = reader.snowflake("channel_id").optional();
  reference.guildId = reader.snowflake("guild_id").optional();
  reference.type = reader.int32("type").valueOr(0);
  return reference;
}

// Missing participants give an empty list, and a missing ended_timestamp stays empty.
MessageRecord::Call readCall(const boost::json::object& object) {
  const RecordReader reader(object, "Message.call");
  MessageRecord::Call call;
  call.participants = reader.snowflakes("participants").valueOr({});
  call.endedTimestamp = reader.time("ended_timestamp").optional();
  return call;
}

// Shared by fromJson and withUpdates. A missing or null list reads as empty, which is how an
// update with "mention_roles": null clears the roles.
std::vector<Snowflake> mentionRolesOf(const RecordReader& reader) {
  return reader.snowflakes("mention_roles").valueOr({});
}

// Null when embeds carries no array. Otherwise the list passes through EmbedIdRegistry's withIds
// and the result is frozen, so copies of the record share it.
MessageRecord::FrozenArray embedsOf(const RecordReader& reader) {
  const auto field = reader.array("embeds");
  if (!field.hasValue()) return nullptr;
  return std::make_shared<const boost::json::array>(
      EmbedIdRegistry::instance().withIds(*field.value()));
}

// The list members of a message, each a *value* member.
void updateFrozen(MessageRecord::FrozenArray& current, const RecordReader& reader,
                  std::string_view key) {
  // Absent and null keys leave the current pointer as it is, so only a present array replaces the
  // list.
  const auto field = reader.frozenArray(key);
  if (field.hasValue()) current = field.value();
}

// A missing key and a JSON null both map to nullptr. Any other value is copied into a shared
// immutable value.
std::shared_ptr<const boost::json::value> frozenValue(const boost::json::value* value) {
  if (!value || value->is_null()) return nullptr;
  return std::make_shared<const boost::json::value>(*value);
}

// Pointer equality short-cuts the common case of lists shared between copies. Otherwise contents
// are compared with null read as empty, so a null list equals a frozen [], which matches toJSON
// writing both as [].
bool sameArray(const MessageRecord::FrozenArray& a, const MessageRecord::FrozenArray& b) {
  if (a == b) return true;
  return (a ? *a : kEmptyArray) == (b ? *b : kEmptyArray);
}

// Equal when both are the same pointer, or both are present and equal by UserRecord::equals. A
// null pointer against a present one is unequal.
bool sameUser(const UserRecordPtr& a, const UserRecordPtr& b) {
  return a == b || (a && b && a->equals(*b));
}

}  // namespace

MessageRecord MessageRecord::fromJson(const boost::json::value& payload,
                                      const RecordContext& context, bool skipUserCaching) {
  const RecordReader reader(payload, "Message");
  // The raw object serves the keys read directly with at or if_contains rather than through the
  // reader.
  const auto& object = reader.json().object();
  MessageRecord message;
  message.instanceId_ = context.instanceId;
  message.id_ = reader.requireSnowflake("id");
  message.channelId_ = reader.requireSnowflake("channel_id");
  message.guildId_ = reader.snowflake("guild_id").optional();
  message.webhookId_ = reader.snowflake("webhook_id").optional();
  // object.at is reached only after this check has confirmed that author is an object.
  if (!reader.object("author").hasValue()) reader.fail("author", "is required");
  const auto& author = object.at("author");
  // Relies on webhookId_ having been read just above, because the webhook id decides how the
  // author is resolved.
  if (message.webhookId_) {
    // A webhook's author is a one-off identity, never a cached user.
    message.author_ = freshUser(author, context);
  } else {
    // With skipUserCaching the cache is only read; otherwise storeUser writes the author into it.
    message.author_ = skipUserCaching ? lookupUser(author, context) : storeUser(author, context);
  }
  // A missing type falls back to MessageTypes::DEFAULT. Missing flags become 0, so hasFlag reports
  // no flags.
  message.type_ = reader.int32("type").valueOr(MessageTypes::DEFAULT);
  message.flags_ = reader.int32("flags").valueOr(0);
  message.pinned_ = reader.boolean("pinned").valueOr(false);
  message.mentionEveryone_ = reader.boolean("mention_everyone").valueOr(false);
  message.content_ = reader.string("content").valueOr("");
  // A missing timestamp becomes 0, unlike edited_timestamp, which stays empty so an unedited
  // message can be told apart.
  message.timestamp_ = reader.time("timestamp").valueOr(0);
  message.editedTimestamp_ = reader.time("edited_timestamp").optional();
  const auto mentions = reader.array("mentions");
  // A missing mentions key leaves the list empty. Each mentioned user follows the same cache rule
  // as a non-webhook author.
  if (mentions.hasValue()) {
    for (const auto& user : *mentions.value()) {
      message.mentions_.push_back(skipUserCaching ? lookupUser(user, context)
                                                  : storeUser(user, context));
    }
  }
  message.mentionRoles_ = mentionRolesOf(reader);
  // These lists stay null when absent, and the accessors then present them as empty arrays.
  message.mentionChannels_ = reader.frozenArray("mention_channels").valueOr(nullptr);
  message.embeds_ = embedsOf(reader);
  message.attachments_ = reader.frozenArray("attachments").valueOr(nullptr);
  message.stickerItems_ = reader.frozenArray("stickers").valueOr(nullptr);
  const auto reactions = reader.array("reactions");
  if (reactions.hasValue()) message.reactions_ = readReactions(*reactions.value());
  const auto reference = reader.object("message_reference");
  if (reference.hasValue()) message.messageReference_ = readReference(*reference.value());
  // The referenced message is parsed recursively with skipUserCaching set, so its author and
  // mentions are read from the cache but never stored. A reference nested inside it is parsed the
  // same way.
  if (reader.object("referenced_message").hasValue()) {
    message.referencedMessage_ = std::make_shared<const MessageRecord>(
        fromJson(object.at("referenced_message"), context, true));
  }
  message.messageSnapshots_ = reader.frozenArray("message_snapshots").valueOr(nullptr);
  const auto call = reader.object("call");
  if (call.hasValue()) message.call_ = readCall(*call.value());
  // A payload without a state is taken as SENT.
  message.state_ = readState(reader, MessageStates::SENT);
  message.nonce_ = reader.string("nonce").optional();
  const auto blocked = reader.boolean("blocked");
  // An explicit blocked key wins. Otherwise the context's isBlocked callback decides by author id,
  // and a context without the callback leaves the message unblocked.
  message.blocked_ = blocked.hasValue()
                         ? blocked.value()
                         : (context.isBlocked && context.isBlocked(message.author_->id()));
  message.loggingName_ = reader.string("loggingName").optional();
  // The value is kept as raw JSON; a null or missing key leaves it null.
  message.allowedMentions_ = frozenValue(object.if_contains("_allowedMentions"));
  message.favoriteMemeId_ = reader.string("_favoriteMemeId").optional();
  return message;
}

MessageRecord MessageRecord::withUpdates(const boost::json::value& partial,
                                         const RecordContext& context) const {
  const RecordReader reader(partial, "Message update");
  const auto& object = reader.json().object();
  // Starts from a full copy, so id, channel, timestamp, instance id, invites and themes carry
  // over, and each key below overlays only what the partial carries.
  MessageRecord next = *this;
  updateValue(next.guildId_, reader.snowflake("guild_id"));
  updateValue(next.webhookId_, reader.snowflake("webhook_id"));
  // webhookId_ is updated first, so the webhook id after this update decides whether a new author
  // is built fresh or looked up. Neither path writes to the cache.
  if (reader.object("author").hasValue()) {
    next.author_ = next.webhookId_ ? freshUser(object.at("author"), context)
                                   : lookupUser(object.at("author"), context);
  }
  updateValue(next.type_, reader.int32("type"));
  updateValue(next.flags_, reader.int32("flags"));
  updateValue(next.pinned_, reader.boolean("pinned"));
  const auto mentionEveryone = reader.boolean("mention_everyone");
  // A present null is not ignored here: valueOr(false) turns {"mention_everyone": null} into
  // false, while an absent key keeps the old value.
  if (!mentionEveryone.isAbsent()) next.mentionEveryone_ = mentionEveryone.valueOr(false);
  updateValue(next.content_, reader.string("content"));
  updateValue(next.editedTimestamp_, reader.time("edited_timestamp"));
  const auto mentions = reader.array("mentions");
  // Any present mentions key clears the list first, and only an array refills it. So {"mentions":
  // null} and {"mentions": []} both leave it empty, while an absent key keeps the old users.
  if (!mentions.isAbsent()) {
    next.mentions_.clear();
    if (mentions.hasValue()) {
      for (const auto& user : *mentions.value()) {
        next.mentions_.push_back(lookupUser(user, context));
      }
    }
  }
  // has() is also true for a null value, and mentionRolesOf reads null as empty, so null clears
  // the roles.
  if (reader.has("mention_roles")) next.mentionRoles_ = mentionRolesOf(reader);
  updateFrozen(next.mentionChannels_, reader, "mention_channels");
  // Only a present array replaces the embeds; null keeps the old list.
  if (reader.array("embeds").hasValue()) next.embeds_ = embedsOf(reader);
  updateFrozen(next.attachments_, reader, "attachments");
  updateFrozen(next.stickerItems_, reader, "stickers");
  const auto reactions = reader.array("reactions");
  // Reactions, the reference and the call are replaced whole when present, and a null never clears
  // them.
  if (reactions.hasValue()) next.reactions_ = readReactions(*reactions.value());
  const auto reference = reader.object("message_reference");
  if (reference.hasValue()) next.messageReference_ = readReference(*reference.value());
  // Parsed the same recursive way as in fromJson, with user caching skipped.
  if (reader.object("referenced_message").hasValue()) {
    next.referencedMessage_ = std::make_shared<const MessageRecord>(
        fromJson(object.at("referenced_message"), context, true));
  }
  updateFrozen(next.messageSnapshots_, reader, "message_snapshots");
  const auto call = reader.object("call");
  if (call.hasValue()) next.call_ = readCall(*call.value());
  // An update without a state keeps the current one.
  next.state_ = readState(reader, next.state_);
  updateValue(next.nonce_, reader.string("nonce"));
  // blocked changes only through an explicit value; isBlocked is not consulted again.
  updateValue(next.blocked_, reader.boolean("blocked"));
  updateValue(next.loggingName_, reader.string("loggingName"));
  // A null _allowedMentions keeps the stored value; only a non-null value replaces it.
  if (const auto* allowed = object.if_contains("_allowedMentions");
      allowed && !allowed->is_null()) {
    next.allowedMentions_ = frozenValue(allowed);
  }
  updateValue(next.favoriteMemeId_, reader.string("_favoriteMemeId"));
  return next;
}

MessageRecord MessageRecord::withReaction(const ReactionEmoji& emoji, bool add, bool isMe) const {
  // Works on a copy of the list, so this record stays unchanged. Entries match through sameEmoji:
  // custom emoji by id, standard ones by name.
  auto reactions = reactions_;
  const auto it = std::find_if(reactions.begin(), reactions.end(),
                               [&](const MessageReaction& r) { return r.emoji.sameEmoji(emoji); });
  if (it == reactions.end()) {
    // Removing an emoji that has no entry returns an identical copy.
    if (!add) return *this;
    // A new entry starts at count 1. me is set only when the current user reacted, and me_burst is
    // left empty.
    MessageReaction reaction;
    reaction.emoji = emoji;
    reaction.count = 1;
    if (isMe) reaction.me = true;
    reactions.push_back(std::move(reaction));
  } else {
    const bool hadMe = it->me.value_or(false);
    if (add) {
      // An add by the current user who already reacted is not counted twice. With count 3 and me
      // true, another isMe add keeps 3, while an add by someone else makes 4.
      if (!(isMe && hadMe)) ++it->count;
      // me is set when the current user reacts now or had already reacted. An add by someone else
      // never clears it.
      if (isMe || hadMe) it->me = true;
    } else {
      // The current user can't take back a reaction they never made.
      const auto count = isMe && !hadMe ? it->count : it->count - 1;
      // Example: count 1 with me true, removed with isMe, gives 0 and the entry is erased. Count 2
      // with me empty, removed with isMe, stays 2. Any count at or below 0 drops the entry.
      if (count <= 0) {
        reactions.erase(it);
      } else {
        it->count = count;
        // Only the current user's own removal clears me; a removal by someone else keeps it.
        if (isMe) it->me.reset();
      }
    }
  }
  MessageRecord next = *this;
  next.reactions_ = std::move(reactions);
  return next;
}

MessageRecord MessageRecord::withoutReactionEmoji(const ReactionEmoji& emoji) const {
  MessageRecord next = *this;
  // Drops every entry that matches by sameEmoji, whatever its count or me flag.
  std::erase_if(next.reactions_,
                [&](const MessageReaction& r) { return r.emoji.sameEmoji(emoji); });
  return next;
}

MessageRecord MessageRecord::withContentLinks(std::vector<std::string> invites,
                                              std::vector<std::string> themes) const {
  MessageRecord next = *this;
  // Both lists are replaced whole, not merged with earlier values.
  next.invites_ = std::move(invites);
  next.themes_ = std::move(themes);
  return next;
}

bool MessageRecord::equals(const MessageRecord& other) const {
  // The four-iterator std::equal also requires both lists to have the same length.
  const bool sameMentions = std::equal(mentions_.begin(), mentions_.end(), other.mentions_.begin(),
                                       other.mentions_.end(), sameUser);
  const bool sameReferenced = referencedMessage_ == other.referencedMessage_ ||
                              (referencedMessage_ && other.referencedMessage_ &&
                               referencedMessage_->equals(*other.referencedMessage_));
  const bool sameAllowed =
      allowedMentions_ == other.allowedMentions_ ||
      (allowedMentions_ && other.allowedMentions_ && *allowedMentions_ == *other.allowedMentions_);
  // Snapshots compare by pointer or content without sameArray, so a null snapshot list differs
  // from an empty one, unlike the other frozen lists.
  const bool sameSnapshots = messageSnapshots_ == other.messageSnapshots_ ||
                             (messageSnapshots_ && other.messageSnapshots_ &&
                              *messageSnapshots_ == *other.messageSnapshots_);
  return instanceId_ == other.instanceId_ && id_ == other.id_ && channelId_ == other.channelId_ &&
         guildId_ == other.guildId_ && sameUser(author_, other.author_) &&
         webhookId_ == other.webhookId_ && type_ == other.type_ && flags_ == other.flags_ &&
         pinned_ == other.pinned_ && mentionEveryone_ == other.mentionEveryone_ &&
         content_ == other.content_ && timestamp_ == other.timestamp_ &&
         editedTimestamp_ == other.editedTimestamp_ && sameMentions &&
         mentionRoles_ == other.mentionRoles_ &&
         sameArray(mentionChannels_, other.mentionChannels_) && sameArray(embeds_, other.embeds_) &&
         sameArray(attachments_, other.attachments_) &&
         sameArray(stickerItems_, other.stickerItems_) && reactions_ == other.reactions_ &&
         messageReference_ == other.messageReference_ && sameReferenced && sameSnapshots &&
         call_ == other.call_ && state_ == other.state_ && nonce_ == other.nonce_ &&
         blocked_ == other.blocked_ && loggingName_ == other.loggingName_ &&
         invites_ == other.invites_ && themes_ == other.themes_ && sameAllowed &&
         favoriteMemeId_ == other.favoriteMemeId_;
}

// Each frozen list goes through its accessor, so a null list comes out as []. Snapshots,
// reference, nonce, logging name, allowed mentions and favorite meme id are left out when absent,
// while call is written as null. invites and themes are not written.
boost::json::object MessageRecord::toJSON() const {
  boost::json::object out;
  out["id"] = id_.toString();
  out["channel_id"] = channelId_.toString();
  if (guildId_) out["guild_id"] = guildId_->toString();
  out["author"] = author_->toJSON();
  if (webhookId_) out["webhook_id"] = webhookId_->toString();
  out["type"] = type_;
  out["flags"] = flags_;
  out["pinned"] = pinned_;
  out["mention_everyone"] = mentionEveryone_;
  out["content"] = content_;
  out["timestamp"] = timeToJson(timestamp_);
  out["edited_timestamp"] = timeToJson(editedTimestamp_);
  boost::json::array mentions;
  for (const auto& user : mentions_) mentions.push_back(user->toJSON());
  out["mentions"] = std::move(mentions);
  out["mention_roles"] = idsToJson(mentionRoles_);
  out["mention_channels"] = mentionChannels();
  out["embeds"] = embeds();
  out["attachments"] = attachments();
  out["stickers"] = stickerItems();
  boost::json::array reactions;
  for (const auto& reaction : reactions_) {
    boost::json::object item;
    item["emoji"] = emojiToJson(reaction.emoji);
    item["count"] = reaction.count;
    if (reaction.me) item["me"] = *reaction.me;
    if (reaction.meBurst) item["me_burst"] = *reaction.meBurst;
    reactions.push_back(std::move(item));
  }
  out["reactions"] = std::move(reactions);
  if (messageReference_) {
    boost::json::object reference;
    reference["message_id"] = idToJson(messageReference_->messageId);
    reference["channel_id"] = idToJson(messageReference_->channelId);
    reference["guild_id"] = idToJson(messageReference_->guildId);
    reference["type"] = messageReference_->type;
    out["message_reference"] = std::move(reference);
  }
  if (referencedMessage_) out["referenced_message"] = referencedMessage_->toJSON();
  if (messageSnapshots_) out["message_snapshots"] = *messageSnapshots_;
  if (call_) {
    boost::json::object call;
    call["participants"] = idsToJson(call_->participants);
    call["ended_timestamp"] = timeToJson(call_->endedTimestamp);
    out["call"] = std::move(call);
  } else {
    out["call"] = nullptr;
  }
  // Writes the characters of state_, which after readState refers to a MessageStates constant.
  out["state"] = state_;
  if (nonce_) out["nonce"] = *nonce_;
  out["blocked"] = blocked_;
  if (loggingName_) out["loggingName"] = *loggingName_;
  if (allowedMentions_) out["_allowedMentions"] = *allowedMentions_;
  if (favoriteMemeId_) out["_favoriteMemeId"] = *favoriteMemeId_;
  return out;
}

bool MessageRecord::hasRenderChanges(const MessageRecord* a, const MessageRecord* b) {
  // Example: a null and b present gives true, both null gives false, and both present defers to
  // equals.
  if (!a || !b) return (a == nullptr) != (b == nullptr);
  return !a->equals(*b);
}

// Each of these four accessors returns the shared kEmptyArray when its list is null, so callers
// can iterate the result without a null check.
const boost::json::array& MessageRecord::mentionChannels() const {
  return mentionChannels_ ? *mentionChannels_ : kEmptyArray;
}
const boost::json::array& MessageRecord::embeds() const {
  return embeds_ ? *embeds_ : kEmptyArray;
}
const boost::json::array& MessageRecord::attachments() const {
  return attachments_ ? *attachments_ : kEmptyArray;
}
const boost::json::array& MessageRecord::stickerItems() const {
  return stickerItems_ ? *stickerItems_ : kEmptyArray;
}

bool MessageRecord::suppressEmbeds() const {
  // hasFlag requires every bit of the given mask to be set in flags_.
  return hasFlag(static_cast<std::int32_t>(MessageFlags::SUPPRESS_EMBEDS));
}
bool MessageRecord::suppressNotifications() const {
  return hasFlag(static_cast<std::int32_t>(MessageFlags::SUPPRESS_NOTIFICATIONS));
}
bool MessageRecord::isUserMessage() const {
  // isSystemMessage counts every type that isUserMessageType rejects as a system message.
  return MessageTypes::isUserMessageType(type_);
}
bool MessageRecord::isClientSystemMessage() const {
  return type_ == MessageTypes::CLIENT_SYSTEM;
}
// The state checks compare state_ by content against the MessageStates constants.
bool MessageRecord::isSending() const {
  return state_ == MessageStates::SENDING;
}
bool MessageRecord::isSent() const {
  return state_ == MessageStates::SENT;
}
bool MessageRecord::hasFailed() const {
  return state_ == MessageStates::FAILED;
}
bool MessageRecord::isEditing() const {
  return state_ == MessageStates::EDITING;
}

// The pointer refers into this record's reactions_ and is valid only while this record lives. It
// is null when no entry matches by sameEmoji.
const MessageReaction* MessageRecord::getReaction(const ReactionEmoji& emoji) const {
  const auto it = std::find_if(reactions_.begin(), reactions_.end(),
                               [&](const MessageReaction& r) { return r.emoji.sameEmoji(emoji); });
  return it == reactions_.end() ? nullptr : &*it;
}

}  // namespace nerix
