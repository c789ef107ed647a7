#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "records/MessageReaction.hpp"
#include "records/UserRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class UserStore;

// Who reacted to a message with an emoji, loaded on demand for the reaction tooltip and list and
// kept current by the gateway's reaction events.
class MessageReactionsStore {
 public:
  enum class FetchStatus { IDLE, PENDING, SUCCESS, ERROR };

  explicit MessageReactionsStore(const UserStore& users);
  MessageReactionsStore(const MessageReactionsStore&) = delete;
  MessageReactionsStore& operator=(const MessageReactionsStore&) = delete;

  // The users known to have reacted, in the order they became known.
  std::vector<UserRecordPtr> getReactions(Snowflake messageId, const ReactionEmoji& emoji) const;
  FetchStatus getFetchStatus(Snowflake messageId, const ReactionEmoji& emoji) const;
  // Entries held, over every message.
  std::size_t size() const;

  // A user reacted; only a user the user store knows is added.
  void handleReactionAdd(Snowflake messageId, Snowflake userId, const ReactionEmoji& emoji);
  void handleReactionRemove(Snowflake messageId, Snowflake userId, const ReactionEmoji& emoji);
  void handleReactionRemoveAll(Snowflake messageId);
  // The emoji's entry is emptied and counts as never fetched.
  void handleReactionRemoveEmoji(Snowflake messageId, const ReactionEmoji& emoji);
  void handleFetchPending(Snowflake messageId, const ReactionEmoji& emoji);
  // The fetched users replace the entry's.
  void handleFetchSuccess(Snowflake messageId, std::vector<UserRecordPtr> users,
                          const ReactionEmoji& emoji);
  void handleFetchError(Snowflake messageId, const ReactionEmoji& emoji);
  // READY, or the session ended: nothing known stays.
  void handleConnectionOpen();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  struct Entry {
    std::vector<UserRecordPtr> users;
    FetchStatus fetchStatus = FetchStatus::IDLE;
  };
  // An emoji's key within its message: the name, ":", and the id of a custom emoji.
  static std::string emojiKey(const ReactionEmoji& emoji);
  const Entry* find(Snowflake messageId, const ReactionEmoji& emoji) const;
  Entry& entry(Snowflake messageId, const ReactionEmoji& emoji);

  const UserStore& users_;
  std::unordered_map<Snowflake, std::map<std::string, Entry>> reactions_;
  ChangeNotifier changes_;
};

}  // namespace nerix
