/*
 * Tracks which message each reply points at and keeps copies of those parents while no window
 * holds them. Gateway and page data first become a Reply, through fromRecord or fromJson, and the
 * handlers turn it into links: referencingMessages_ maps a reply id to its parent key,
 * referenceCount_ maps a parent key to the set of reply ids, and cachedMessages_ holds a parent
 * copy only while that set is non-empty. Parents known to be deleted go into deletedMessageIds_,
 * which every lookup checks first. Parents still missing after a page load are fetched in scope_,
 * and fetching_ keeps each parent to one request at a time.
 */
#include "stores/MessageReferenceStore.hpp"

#include <exception>

#include "Endpoints.hpp"
#include "lib/HttpClient.hpp"
#include "lib/HttpResponseError.hpp"
#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "records/ChannelRecord.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace {

// Replies point at their parent with a reference of the default type; forwards carry a copy of
// what they forward instead.
constexpr std::int32_t REPLY_REFERENCE = 0;

// Only a reference of the reply type yields a parent. Its message id comes from the reference,
// else from the carried record, and its channel comes from the reference, else from the reply's
// own channel. Example: a reply in channel 7 whose reference names message 42 and no channel gives
// {7, 42}, while a forward, whose type is not 0, gives nothing.
std::optional<MessageReferenceStore::MessageKey> parentOf(
    Snowflake channelId, const std::optional<MessageRecord::Reference>& reference,
    const MessageRecordPtr& referenced) {
  if (!reference || reference->type != REPLY_REFERENCE) return std::nullopt;
  const auto messageId = reference->messageId
                             ? reference->messageId
                             : (referenced ? std::optional(referenced->id()) : std::nullopt);
  if (!messageId) return std::nullopt;
  return MessageReferenceStore::MessageKey{reference->channelId.value_or(channelId), *messageId};
}

}  // namespace

// statesReference follows only whether the record holds a reference, so a non-reply reference
// still counts as stated.
MessageReferenceStore::Reply MessageReferenceStore::Reply::fromRecord(
    const MessageRecord& message) {
  Reply reply;
  reply.channelId = message.channelId();
  reply.messageId = message.id();
  reply.referencedMessage = message.referencedMessage();
  reply.parent = parentOf(reply.channelId, message.messageReference(), reply.referencedMessage);
  reply.statesReference = message.messageReference().has_value();
  return reply;
}

MessageReferenceStore::Reply MessageReferenceStore::Reply::fromJson(
    const boost::json::value& message, const RecordContext& context) {
  const auto reader = JsonReader::of(message, "message");
  Reply reply;
  reply.channelId = reader.requireSnowflake("channel_id");
  reply.messageId = reader.requireSnowflake("id");
  std::optional<MessageRecord::Reference> reference;
  if (const auto* member = reader.object().if_contains("message_reference")) {
    // A present member counts as stating a reference even when it is null. That null leaves
    // `reference` empty and so `parent` empty, which lets handleMessageUpdate drop an earlier
    // link.
    reply.statesReference = true;
    if (member->is_object()) {
      const auto referenceReader = JsonReader::of(*member, "message_reference");
      MessageRecord::Reference read;
      read.messageId = referenceReader.snowflake("message_id").optional();
      read.channelId = referenceReader.snowflake("channel_id").optional();
      read.guildId = referenceReader.snowflake("guild_id").optional();
      // A reference without a type reads as 0 and is therefore taken as a reply.
      read.type = static_cast<std::int32_t>(referenceReader.integer("type").valueOr(0));
      reference = read;
    }
  }
  if (const auto* referenced = reader.object().if_contains("referenced_message");
      referenced && referenced->is_object()) {
    // Only JsonTypeError is caught here. The parent key then comes from the reference's message_id
    // alone, and referencedMessage stays null.
    try {
      reply.referencedMessage = std::make_shared<const MessageRecord>(
          MessageRecord::fromJson(*referenced, context, /*skipUserCaching=*/true));
    } catch (const JsonTypeError&) {
      // A parent that cannot be read is fetched like one that was not sent.
    }
  }
  reply.parent = parentOf(reply.channelId, reference, reply.referencedMessage);
  return reply;
}

MessageReferenceStore::MessageReferenceStore(const MessageStore& messages,
                                             const ChannelStore& channels, UserStore& users,
                                             HttpClient& http,
                                             boost::asio::any_io_executor executor,
                                             Environment& environment, Logger logger)
    : messages_(messages),
      channels_(channels),
      users_(users),
      http_(http),
      environment_(environment),
      logger_(logger),
      scope_(std::move(executor), logger) {}

MessageReferenceStore::~MessageReferenceStore() = default;

// The deleted set wins over everything, then the message store's window copy, then this store's
// own copy.
MessageRecordPtr MessageReferenceStore::getMessage(Snowflake channelId, Snowflake messageId) const {
  const MessageKey key{channelId, messageId};
  if (deletedMessageIds_.contains(key)) return nullptr;
  if (auto message = messages_.getMessage(channelId, messageId)) return message;
  const auto cached = cachedMessages_.find(key);
  return cached == cachedMessages_.end() ? nullptr : cached->second;
}

// Deletion is checked before getMessage so DELETED can be told apart from NOT_LOADED, since both
// return a null message.
MessageReferenceStore::Reference MessageReferenceStore::getMessageReference(
    Snowflake channelId, Snowflake messageId) const {
  if (deletedMessageIds_.contains(MessageKey{channelId, messageId})) {
    return Reference{nullptr, State::DELETED};
  }
  if (auto message = getMessage(channelId, messageId)) {
    return Reference{std::move(message), State::LOADED};
  }
  return Reference{nullptr, State::NOT_LOADED};
}

// The count is the number of distinct reply ids held for the parent, and 0 when the parent is
// unknown.
std::size_t MessageReferenceStore::referenceCount(Snowflake channelId, Snowflake messageId) const {
  const auto found = referenceCount_.find(MessageKey{channelId, messageId});
  return found == referenceCount_.end() ? 0 : found->second.size();
}

// Only this store's own copies count here, not the copies held by windows.
bool MessageReferenceStore::isCached(Snowflake channelId, Snowflake messageId) const {
  return cachedMessages_.contains(MessageKey{channelId, messageId});
}

// Returns whether anything changed. A reply that already points at another parent is unlinked
// first, which can drop that parent's copy. Example: reply 5 moving from {1,10} to {1,11} leaves
// {1,10} with no replies, so its copy is erased, and then 5 joins the set for {1,11}. A given copy
// is stored only when none is held and the parent is not deleted, so it never replaces an existing
// copy.
bool MessageReferenceStore::addReference(Snowflake replyId, const MessageKey& parent,
                                         MessageRecordPtr message) {
  bool changed = false;
  if (const auto old = referencingMessages_.find(replyId);
      old != referencingMessages_.end() && !(old->second == parent)) {
    changed = removeReference(replyId);
  }
  referencingMessages_[replyId] = parent;
  changed = referenceCount_[parent].insert(replyId).second || changed;
  if (message && !cachedMessages_.contains(parent) && !deletedMessageIds_.contains(parent)) {
    cachedMessages_.emplace(parent, std::move(message));
    changed = true;
  }
  return changed;
}

// Returns false for a reply that has no link.
bool MessageReferenceStore::removeReference(Snowflake replyId) {
  const auto found = referencingMessages_.find(replyId);
  if (found == referencingMessages_.end()) return false;
  const auto parent = found->second;
  referencingMessages_.erase(found);
  if (const auto set = referenceCount_.find(parent); set != referenceCount_.end()) {
    set->second.erase(replyId);
    if (set->second.empty()) {
      // Nothing points at the parent any more: its copy goes.
      referenceCount_.erase(set);
      cachedMessages_.erase(parent);
    }
  }
  return true;
}

// The deleted key loses its copy and its whole set of replies. Because the deleted message may
// itself be a reply, its own link is removed too. The entries of replies that pointed at it stay
// in referencingMessages_.
bool MessageReferenceStore::markDeleted(const MessageKey& key) {
  bool changed = deletedMessageIds_.insert(key).second;
  changed = cachedMessages_.erase(key) > 0 || changed;
  changed = referenceCount_.erase(key) > 0 || changed;
  return removeReference(key.messageId) || changed;
}

void MessageReferenceStore::handleMessageCreate(const Reply& reply) {
  // A link is made here only when the reply carried its parent. A reply without a carried parent
  // gets no link from a create.
  if (!reply.parent || !reply.referencedMessage) return;
  if (addReference(reply.messageId, *reply.parent, reply.referencedMessage)) {
    changes_.notifyChanged();
  }
}

void MessageReferenceStore::handleMessageUpdate(const Reply& reply) {
  bool changed = false;
  // When the update states a reference, an old link is dropped if the new parent differs or is
  // absent. An update that does not mention a reference keeps the existing link.
  if (reply.statesReference) {
    const auto old = referencingMessages_.find(reply.messageId);
    if (old != referencingMessages_.end() && (!reply.parent || !(old->second == *reply.parent))) {
      changed = removeReference(reply.messageId);
    }
  }
  // A new parent without a carried copy only unlinks here. It is linked again when a page load
  // sees it.
  if (reply.parent && reply.referencedMessage) {
    changed = addReference(reply.messageId, *reply.parent, reply.referencedMessage) || changed;
  }
  if (changed) changes_.notifyChanged();
}

void MessageReferenceStore::handleMessageDelete(Snowflake channelId, Snowflake messageId) {
  if (markDeleted(MessageKey{channelId, messageId})) changes_.notifyChanged();
}

void MessageReferenceStore::handleMessageDeleteBulk(Snowflake channelId,
                                                    const std::vector<Snowflake>& messageIds) {
  bool changed = false;
  // Every id is marked, and subscribers are notified once for the whole batch.
  for (const auto id : messageIds) changed = markDeleted(MessageKey{channelId, id}) || changed;
  if (changed) changes_.notifyChanged();
}

void MessageReferenceStore::handleMessagesFetchSuccess(
    Snowflake, const std::vector<MessageRecordPtr>& messages) {
  bool changed = false;
  std::vector<MessageKey> missing;
  // For each message that is a reply, a carried parent is linked and cached. A parent already held
  // by a window, known deleted or already cached is skipped. Otherwise the reply is linked without
  // a copy and the parent is queued for a fetch.
  for (const auto& message : messages) {
    const auto reply = Reply::fromRecord(*message);
    if (!reply.parent) continue;
    const auto& parent = *reply.parent;
    if (reply.referencedMessage) {
      changed = addReference(reply.messageId, parent, reply.referencedMessage) || changed;
      continue;
    }
    if (messages_.getMessage(parent.channelId, parent.messageId) ||
        deletedMessageIds_.contains(parent) || cachedMessages_.contains(parent)) {
      continue;
    }
    changed = addReference(reply.messageId, parent, nullptr) || changed;
    // The insertion into fetching_ fails while a request for the same parent runs, so a parent
    // seen on several pages is asked for only once.
    if (fetching_.insert(parent).second) missing.push_back(parent);
  }
  // Subscribers hear about the new links before any fetch starts.
  if (changed) changes_.notifyChanged();
  for (const auto& key : missing) {
    const auto channel = channels_.getChannel(key.channelId);
    // A parent whose channel is unknown, or that sits in a guild channel behind the NSFW gate, is
    // not fetched. Its key leaves fetching_, and its link stays without a copy.
    if (!channel || (channel->guildId() && environment_.isBehindNsfwGate(*channel))) {
      fetching_.erase(key);
      continue;
    }
    scope_.spawn("Failed to fetch message " + key.messageId.toString(), fetchParent(key));
  }
}

// The parent is read with the user store's context, and the user changes are flushed. A 404 marks
// the parent deleted. Other failures clear fetching_ so a later page can ask again, then log. A
// cancellation clears fetching_ too and is rethrown.
boost::asio::awaitable<void> MessageReferenceStore::fetchParent(MessageKey key) {
  MessageRecordPtr record;
  try {
    const auto response = co_await http_.get(
        Endpoints::CHANNEL_MESSAGE(key.channelId.toString(), key.messageId.toString()));
    record = std::make_shared<const MessageRecord>(
        MessageRecord::fromJson(response.json, users_.recordContext()));
    users_.flushChanges();
  } catch (const HttpResponseError& error) {
    if (error.status() == 404) {
      handleMissingMessage(key);
      co_return;
    }
    fetching_.erase(key);
    logger_.error("Failed to fetch message", key.messageId, error);
    co_return;
  } catch (const std::exception& error) {
    fetching_.erase(key);
    if (CoroutineScope::isCancellation(std::current_exception())) throw;
    logger_.error("Failed to fetch message", key.messageId, error);
    co_return;
  }
  handleFetchedMessage(key, std::move(record));
}

void MessageReferenceStore::handleFetchedMessage(const MessageKey& key, MessageRecordPtr message) {
  // The key leaves fetching_ before the checks, so a result that is dropped does not leave the
  // parent marked as pending.
  fetching_.erase(key);
  // Only parents something still points at are kept.
  if (deletedMessageIds_.contains(key) || !referenceCount_.contains(key)) return;
  // The assignment replaces any copy that arrived while the request ran.
  cachedMessages_[key] = std::move(message);
  changes_.notifyChanged();
}

// The parent is recorded as deleted even when nothing points at it any more, and subscribers are
// always notified.
void MessageReferenceStore::handleMissingMessage(const MessageKey& key) {
  fetching_.erase(key);
  deletedMessageIds_.insert(key);
  cachedMessages_.erase(key);
  changes_.notifyChanged();
}

// Copies, deletions and reply sets are dropped by the channel of their own key. Links are dropped
// by the channel of their parent, so replies in other channels that point into this channel lose
// their links.
void MessageReferenceStore::handleChannelDelete(Snowflake channelId) {
  bool changed = false;
  const auto inChannel = [channelId](const MessageKey& key) { return key.channelId == channelId; };
  changed = std::erase_if(cachedMessages_, [&](const auto& e) { return inChannel(e.first); }) > 0;
  changed = std::erase_if(deletedMessageIds_, inChannel) > 0 || changed;
  changed = std::erase_if(referenceCount_, [&](const auto& e) { return inChannel(e.first); }) > 0 ||
            changed;
  changed =
      std::erase_if(referencingMessages_, [&](const auto& e) { return inChannel(e.second); }) > 0 ||
      changed;
  if (changed) changes_.notifyChanged();
}

void MessageReferenceStore::clear() {
  // Running fetches are cancelled before the maps are emptied, and subscribers are notified even
  // when nothing was held.
  scope_.cancelAll();
  cachedMessages_.clear();
  deletedMessageIds_.clear();
  referenceCount_.clear();
  referencingMessages_.clear();
  fetching_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
