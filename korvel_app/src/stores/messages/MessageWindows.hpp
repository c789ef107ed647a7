#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>

#include "lib/ChangeNotifier.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/ChannelMessagesCache.hpp"
#include "lib/Logger.hpp"
#include "records/MessageRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelStore;
class MessageStoreEnvironment;

// The channels' message windows held in memory and the observers of their changes. Every part of
// the message store changes windows here and then calls `notifyChanged`.
class MessageWindows {
 public:
  MessageWindows(const ChannelStore& channels, const MessageStoreEnvironment& environment,
                 Logger logger);
  MessageWindows(const MessageWindows&) = delete;
  MessageWindows& operator=(const MessageWindows&) = delete;

  ChannelMessagesCache& cache() { return cache_; }
  const ChannelMessagesCache& cache() const { return cache_; }

  // A message of the channel's window (not of its buffers), or null.
  MessageRecordPtr message(Snowflake channelId, Snowflake messageId) const;
  // The newest message of `authorId` that is sent and of an ordinary kind, or null.
  MessageRecordPtr newestEditableMessage(Snowflake channelId, Snowflake authorId) const;
  // True also when the channel has no window: nothing older is shown instead of the present.
  bool hasPresent(Snowflake channelId) const;

  // Applies `fn` to the message wherever the channel's window holds it; a changed record is
  // saved and observers are told.
  void updateMessage(Snowflake channelId, Snowflake messageId,
                     const std::function<MessageRecordPtr(const MessageRecord&)>& fn);
  // Rebuilds every window `applies` accepts with `fn` applied to each of its messages.
  void rebuildWindows(const std::function<bool(const ChannelMessages&)>& applies,
                      const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn);

  // The guild of the channel: from the channel store, else as remembered, else from a message
  // of its window.
  std::optional<Snowflake> guildOf(Snowflake channelId) const;
  // Keeps the channel's guild known after the channel is gone, so its window still goes with
  // its guild.
  void rememberGuild(Snowflake channelId);

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }
  void notifyChanged();
  std::uint64_t changeCount() const { return changeCount_; }

 private:
  const ChannelStore& channels_;
  Logger logger_;
  ChannelMessagesCache cache_;
  // The guild of each channel a window was loaded for, known even after the channel is gone.
  std::unordered_map<Snowflake, Snowflake> channelGuilds_;
  std::uint64_t changeCount_ = 0;
  ChangeNotifier changes_;
};

}  // namespace nerix
