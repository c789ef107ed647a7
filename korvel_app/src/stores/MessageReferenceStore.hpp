#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/Logger.hpp"
#include "records/MessageRecord.hpp"
#include "records/RecordContext.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelRecord;
class ChannelStore;
class HttpClient;
class MessageStore;
class UserStore;

// The messages that replies point to, so a reply can show its parent even when no window holds
// it: parents that came with their replies, parents fetched after a page loaded, and parents
// known to be deleted.
class MessageReferenceStore {
 public:
  enum class State { LOADED, NOT_LOADED, DELETED };

  // A message of a channel.
  struct MessageKey {
    Snowflake channelId;
    Snowflake messageId;
    bool operator==(const MessageKey&) const = default;
  };
  struct MessageKeyHash {
    std::size_t operator()(const MessageKey& key) const noexcept {
      return std::hash<std::uint64_t>{}(key.channelId.value() * 31 + key.messageId.value());
    }
  };

  struct Reference {
    MessageRecordPtr message;
    State state = State::NOT_LOADED;
  };

  // What a reply says about its parent, read from a message before anything changes.
  struct Reply {
    Snowflake channelId;
    Snowflake messageId;
    // The parent: the reference's channel (else the reply's) and message.
    std::optional<MessageKey> parent;
    // The parent as the message carried it, when it did.
    MessageRecordPtr referencedMessage;
    // The message said where it points (a `message_reference` member, possibly null).
    bool statesReference = false;

    static Reply fromRecord(const MessageRecord& message);
    // From a MESSAGE_CREATE or MESSAGE_UPDATE payload; throws JsonTypeError without ids. The
    // parent record caches no users.
    static Reply fromJson(const boost::json::value& message, const RecordContext& context);
  };

  // What the store asks about channels it does not own.
  class Environment {
   public:
    virtual ~Environment() = default;
    // A guild channel the user has not yet agreed to see.
    virtual bool isBehindNsfwGate(const ChannelRecord& channel) const = 0;
  };

  MessageReferenceStore(const MessageStore& messages, const ChannelStore& channels,
                        UserStore& users, HttpClient& http, boost::asio::any_io_executor executor,
                        Environment& environment, Logger logger = Logger("MessageReferenceStore"));
  ~MessageReferenceStore();
  MessageReferenceStore(const MessageReferenceStore&) = delete;
  MessageReferenceStore& operator=(const MessageReferenceStore&) = delete;

  // Null for a deleted message; else the window's copy, else the cached one.
  MessageRecordPtr getMessage(Snowflake channelId, Snowflake messageId) const;
  Reference getMessageReference(Snowflake channelId, Snowflake messageId) const;
  // How many messages reply to the message (kept while they are known).
  std::size_t referenceCount(Snowflake channelId, Snowflake messageId) const;
  bool isCached(Snowflake channelId, Snowflake messageId) const;
  // Parent fetches still running.
  std::size_t runningFetches() const { return scope_.running(); }

  void handleMessageCreate(const Reply& reply);
  void handleMessageUpdate(const Reply& reply);
  void handleMessageDelete(Snowflake channelId, Snowflake messageId);
  void handleMessageDeleteBulk(Snowflake channelId, const std::vector<Snowflake>& messageIds);
  // A page was loaded: parents it carries are cached; missing ones are fetched.
  void handleMessagesFetchSuccess(Snowflake channelId,
                                  const std::vector<MessageRecordPtr>& messages);
  void handleChannelDelete(Snowflake channelId);
  // A fetched parent, or a parent that is gone (404).
  void handleFetchedMessage(const MessageKey& key, MessageRecordPtr message);
  void handleMissingMessage(const MessageKey& key);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  // Counts `replyId` as pointing at `parent` and caches the parent record when given.
  bool addReference(Snowflake replyId, const MessageKey& parent, MessageRecordPtr message);
  bool removeReference(Snowflake replyId);
  bool markDeleted(const MessageKey& key);
  boost::asio::awaitable<void> fetchParent(MessageKey key);

  const MessageStore& messages_;
  const ChannelStore& channels_;
  UserStore& users_;
  HttpClient& http_;
  Environment& environment_;
  Logger logger_;
  std::unordered_map<MessageKey, MessageRecordPtr, MessageKeyHash> cachedMessages_;
  std::unordered_set<MessageKey, MessageKeyHash> deletedMessageIds_;
  std::unordered_map<MessageKey, std::unordered_set<Snowflake>, MessageKeyHash> referenceCount_;
  std::unordered_map<Snowflake, MessageKey> referencingMessages_;
  // Parents being fetched, so one is asked for once.
  std::unordered_set<MessageKey, MessageKeyHash> fetching_;
  ChangeNotifier changes_;
  // Last: the fetches end while everything they use still exists.
  CoroutineScope scope_;
};

}  // namespace nerix
