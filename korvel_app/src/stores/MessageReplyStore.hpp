#pragma once

#include <map>
#include <optional>

#include "lib/ChangeNotifier.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class MessageStore;
class UserStore;

// The message each channel's composer replies to, and whether the reply mentions its author.
class MessageReplyStore {
 public:
  struct Reply {
    Snowflake messageId;
    bool mentioning = false;
    bool operator==(const Reply&) const = default;
  };

  MessageReplyStore(const MessageStore& messages, const UserStore& users);
  MessageReplyStore(const MessageReplyStore&) = delete;
  MessageReplyStore& operator=(const MessageReplyStore&) = delete;

  // Nothing when the message is not known. The reply mentions only when asked to, and never the
  // user's own message or a webhook's.
  void startReply(Snowflake channelId, Snowflake messageId, bool mention);
  void setMentioning(Snowflake channelId, bool mentioning);
  void stopReply(Snowflake channelId);
  std::optional<Reply> getReplyingMessage(Snowflake channelId) const;
  bool isReplying(Snowflake channelId) const { return replies_.contains(channelId); }
  // The session ended.
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  const MessageStore& messages_;
  const UserStore& users_;
  std::map<Snowflake, Reply> replies_;
  ChangeNotifier changes_;
};

}  // namespace nerix
