#pragma once

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "records/MessageReaction.hpp"
#include "records/MessageRecord.hpp"
#include "records/RecordContext.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class Clock;
class UserStore;

// The pinned messages of each channel, newest pin first, loaded page by page. The list changes
// through loads and the gateway: a pins update empties it so that the next view loads it anew.
class ChannelPinsStore {
 public:
  static constexpr const char* FETCH_ERROR = "fetch_error";

  struct Pin {
    MessageRecordPtr message;
    std::string pinnedAt;  // ISO time
  };
  struct State {
    bool fetched = false;
    bool hasMore = true;
    bool isLoading = false;
    std::optional<std::string> lastPinTimestamp;
    std::optional<std::string> error;
  };

  // What a MESSAGE_UPDATE says about pins, read completely before anything changes.
  struct MessageUpdate {
    // Absent in a partial update that names only the message.
    std::optional<Snowflake> channelId;
    Snowflake messageId;
    // A full message (it carries `flags`): only such an update pins or unpins.
    bool full = false;
    bool pinned = false;
    // The message read whole, for a full update that pins it.
    MessageRecordPtr record;
    // The payload, applied to a held pin with `withUpdates`; lives as long as the dispatch.
    const boost::json::value* payload = nullptr;

    // Throws JsonTypeError for a payload without an id or with a message that can't be read.
    static MessageUpdate fromJson(const boost::json::value& payload, const RecordContext& context);
  };

  ChannelPinsStore(UserStore& users, const Clock& clock);
  ChannelPinsStore(const ChannelPinsStore&) = delete;
  ChannelPinsStore& operator=(const ChannelPinsStore&) = delete;

  const std::vector<Pin>& getPins(Snowflake channelId) const;
  bool isFetched(Snowflake channelId) const;
  // True while unknown.
  bool getHasMore(Snowflake channelId) const;
  bool getIsLoading(Snowflake channelId) const;
  // The `pinnedAt` of the oldest pin held: where the next page starts.
  std::optional<std::string> getOldestPinnedAt(Snowflake channelId) const;
  // The message of the newest pin held.
  std::optional<Snowflake> getLastPinnedMessageId(Snowflake channelId) const;
  // The channel's state (the defaults when nothing is known).
  State getState(Snowflake channelId) const;

  void handleFetchStart(Snowflake channelId);
  // A loaded page: appended to what is held when `append`, else it replaces the list (a first
  // page loaded again never doubles the list).
  void handleFetchSuccess(Snowflake channelId, std::vector<Pin> page, bool hasMore, bool append);
  void handleFetchError(Snowflake channelId);
  // A load that was stopped: the channel is no longer loading, and nothing else changes.
  void handleFetchAborted(Snowflake channelId);
  // CHANNEL_PINS_UPDATE: the list goes and the next view loads it from the first page.
  void handleChannelPinsUpdate(Snowflake channelId, std::optional<std::string> lastPinTimestamp);
  void handleMessageUpdate(const MessageUpdate& update);
  void handleMessageDelete(Snowflake channelId, Snowflake messageId);
  void handleMessageDeleteBulk(Snowflake channelId, const std::vector<Snowflake>& messageIds);
  // Reaction events change the reactions of a held pin.
  void handleReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                      const ReactionEmoji& emoji, bool add);
  void handleRemoveAllReactions(Snowflake channelId, Snowflake messageId);
  void handleRemoveReactionEmoji(Snowflake channelId, Snowflake messageId,
                                 const ReactionEmoji& emoji);
  void handleChannelDelete(Snowflake channelId);
  // The session ended: nothing of the account stays.
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  Pin* findPin(Snowflake channelId, Snowflake messageId);
  // Replaces a held pin's message with what `change` makes of it; false when none is held.
  template <typename Change>
  bool updatePin(Snowflake channelId, Snowflake messageId, Change change);

  UserStore& users_;
  const Clock& clock_;
  std::unordered_map<Snowflake, std::vector<Pin>> channelPins_;
  std::unordered_map<Snowflake, State> channelState_;
  ChangeNotifier changes_;
};

}  // namespace nerix
