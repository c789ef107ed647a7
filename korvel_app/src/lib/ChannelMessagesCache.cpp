/*
 * Keeps one immutable window per channel in a map, with two id lists beside it: `order_` in
 * creation order and `accessSequence_` from least to most recently touched. Reads hand out shared
 * pointers, so replacing a window through `commit` or `save` leaves earlier readers with the
 * window they already had. Only a window newly added by `getOrCreate` or `store` can push the
 * count past `MAX_CHANNELS_IN_MEMORY`, and only then does eviction run. The shown channel and
 * retained channels are skipped, so the count can stay above the bound.
 */
#include "lib/ChannelMessagesCache.hpp"

#include <algorithm>
#include <unordered_set>

namespace nerix {

ChannelMessagesCache::ChannelMessagesCache(
    std::function<std::optional<Snowflake>()> currentChannelId)
    : currentChannelId_(std::move(currentChannelId)) {}

// The new channel joins `order_` before eviction and is touched only after it, and the id passed
// to `evictIfNeeded` keeps it from being chosen.
ChannelMessagesPtr ChannelMessagesCache::getOrCreate(Snowflake channelId) {
  auto window = get(channelId);
  if (!window) {
    window = std::make_shared<const ChannelMessages>(channelId);
    windows_[channelId] = window;
    order_.push_back(channelId);
    evictIfNeeded(channelId);
  }
  touch(channelId);
  return window;
}

ChannelMessagesPtr ChannelMessagesCache::get(Snowflake channelId) const {
  const auto found = windows_.find(channelId);
  return found == windows_.end() ? nullptr : found->second;
}

void ChannelMessagesCache::commit(ChannelMessages window) {
  const auto channelId = window.channelId();
  store(std::move(window));
  touch(channelId);
}

void ChannelMessagesCache::save(ChannelMessages window) {
  store(std::move(window));
}

void ChannelMessagesCache::store(ChannelMessages window) {
  const auto channelId = window.channelId();
  // `operator[]` inserts an empty slot for an unknown channel, which is how a new window is told
  // apart from a replacement.
  auto& slot = windows_[channelId];
  const bool added = !slot;
  slot = std::make_shared<const ChannelMessages>(std::move(window));
  if (added) {
    // A window dropped while its load ran comes back; the bound still holds.
    order_.push_back(channelId);
    evictIfNeeded(channelId);
  }
}

void ChannelMessagesCache::clear(Snowflake channelId) {
  erase(channelId);
}

void ChannelMessagesCache::clearAll() {
  windows_.clear();
  order_.clear();
  accessSequence_.clear();
}

void ChannelMessagesCache::retainChannel(Snowflake channelId) {
  ++retained_[channelId];
}

void ChannelMessagesCache::releaseRetainedChannel(Snowflake channelId) {
  // A release without a matching retain is ignored, and the count is dropped at zero so
  // `isRetained` turns false.
  const auto found = retained_.find(channelId);
  if (found != retained_.end() && --found->second <= 0) retained_.erase(found);
}

void ChannelMessagesCache::clearCache(Snowflake channelId) {
  // This goes through `save`, not `commit`, so emptying the buffers does not count as a use of the
  // channel.
  if (const auto window = get(channelId)) save(window->clearBuffers());
}

void ChannelMessagesCache::forEach(const std::function<void(const ChannelMessagesPtr&)>& fn) const {
  // A copy of the ids: `fn` may store or clear windows.
  for (const auto id : std::vector<Snowflake>(order_)) {
    if (const auto window = get(id)) fn(window);
  }
}

void ChannelMessagesCache::touch(Snowflake channelId) {
  // Removing and then appending keeps each id once, with the most recently touched id at the end.
  std::erase(accessSequence_, channelId);
  accessSequence_.push_back(channelId);
}

bool ChannelMessagesCache::isProtected(Snowflake channelId) const {
  // With no callback there is no shown channel, so only retained channels are protected.
  const auto current = currentChannelId_ ? currentChannelId_() : std::nullopt;
  return current == channelId || retained_.contains(channelId);
}

void ChannelMessagesCache::evictIfNeeded(Snowflake added) {
  // The sequence keeps only channels that have a window, each once.
  std::unordered_set<Snowflake> seen;
  std::erase_if(accessSequence_,
                [&](Snowflake id) { return !windows_.contains(id) || !seen.insert(id).second; });
  while (windows_.size() > MAX_CHANNELS_IN_MEMORY) {
    // The window just made is what the caller asked for: it is never the one to go.
    const auto evictable = [this, added](Snowflake id) { return id != added && !isProtected(id); };
    auto victim = std::find_if(accessSequence_.begin(), accessSequence_.end(), evictable);
    if (victim != accessSequence_.end()) {
      erase(*victim);
      continue;
    }
    // This is reached only when every touched window is protected, so it picks the oldest created
    // window that was never touched, for example one only ever passed to `save`.
    const auto untouched = std::find_if(order_.begin(), order_.end(), evictable);
    if (untouched == order_.end()) return;  // every window is protected
    erase(*untouched);
  }
}

void ChannelMessagesCache::erase(Snowflake channelId) {
  windows_.erase(channelId);
  std::erase(order_, channelId);
  std::erase(accessSequence_, channelId);
}

}  // namespace nerix
