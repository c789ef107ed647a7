#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lib/ChannelMessages.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// The channel windows held in memory, at most 50: creating one more evicts the least recently
// touched window that is neither the shown channel's nor retained by a mounted message view.
class ChannelMessagesCache {
 public:
  static constexpr std::size_t MAX_CHANNELS_IN_MEMORY = 50;

  // `currentChannelId` names the shown channel, whose window is never evicted.
  explicit ChannelMessagesCache(std::function<std::optional<Snowflake>()> currentChannelId = {});

  // Creates an empty window when missing, then evicts, then touches.
  ChannelMessagesPtr getOrCreate(Snowflake channelId);
  ChannelMessagesPtr get(Snowflake channelId) const;
  // Stores the window and touches its channel.
  void commit(ChannelMessages window);
  // Stores the window without touching it: background changes don't keep a window alive.
  void save(ChannelMessages window);
  void clear(Snowflake channelId);
  void clearAll();
  void retainChannel(Snowflake channelId);
  void releaseRetainedChannel(Snowflake channelId);
  bool isRetained(Snowflake channelId) const { return retained_.contains(channelId); }
  // Empties both buffers of the channel's window.
  void clearCache(Snowflake channelId);
  // Every window, in the order they were created.
  void forEach(const std::function<void(const ChannelMessagesPtr&)>& fn) const;
  std::vector<Snowflake> channelIds() const { return order_; }
  std::size_t size() const { return windows_.size(); }
  // Channel ids, least recently touched first.
  const std::vector<Snowflake>& accessSequence() const { return accessSequence_; }

 private:
  void store(ChannelMessages window);
  void touch(Snowflake channelId);
  void evictIfNeeded(Snowflake added);
  bool isProtected(Snowflake channelId) const;
  void erase(Snowflake channelId);

  std::function<std::optional<Snowflake>()> currentChannelId_;
  std::unordered_map<Snowflake, ChannelMessagesPtr> windows_;
  std::vector<Snowflake> order_;
  std::vector<Snowflake> accessSequence_;
  // A count per channel: two mounted views may hold the same one.
  std::unordered_map<Snowflake, int> retained_;
};

}  // namespace nerix
