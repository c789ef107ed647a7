/*
 * Holds the channels' message windows in a cache and offers lookups, single-message updates and
 * bulk rebuilds over them. Each change saves a new window into the cache and then calls
 * `notifyChanged`, which raises `changeCount` before subscribers are told. `guildOf` tries the
 * channel store, then guilds kept by `rememberGuild`, then a message of the window.
 */
#include "stores/messages/MessageWindows.hpp"

#include <vector>

#include "constants/MessageStates.hpp"
#include "lib/NerixError.hpp"
#include "records/ChannelRecord.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/messages/MessageStoreEnvironment.hpp"

namespace nerix {

// The cache reads the current channel through a lambda holding `environment` by reference, so the
// environment must outlive these windows.
MessageWindows::MessageWindows(const ChannelStore& channels,
                               const MessageStoreEnvironment& environment, Logger logger)
    : channels_(channels),
      logger_(std::move(logger)),
      cache_([&environment] { return environment.currentChannelId(); }) {}

MessageRecordPtr MessageWindows::message(Snowflake channelId, Snowflake messageId) const {
  const auto window = cache_.get(channelId);
  return window ? window->get(messageId) : nullptr;
}

MessageRecordPtr MessageWindows::newestEditableMessage(Snowflake channelId,
                                                       Snowflake authorId) const {
  const auto window = cache_.get(channelId);
  if (!window) return nullptr;
  return window->findNewest([authorId](const MessageRecord& message) {
    return message.isAuthor(authorId) && message.state() == MessageStates::SENT &&
           message.isUserMessage();
  });
}

bool MessageWindows::hasPresent(Snowflake channelId) const {
  const auto window = cache_.get(channelId);
  // A channel without a window counts as showing the present.
  return !window || window->hasPresent();
}

void MessageWindows::updateMessage(
    Snowflake channelId, Snowflake messageId,
    const std::function<MessageRecordPtr(const MessageRecord&)>& fn) {
  const auto window = cache_.get(channelId);
  const auto held = window ? window->get(messageId, true) : nullptr;
  if (!held) return;
  MessageRecordPtr updated;
  try {
    updated = fn(*held);
  } catch (const JsonTypeError& error) {
    logger_.warn("Ignoring a malformed update of message", messageId.toString(), error);
    return;
  }
  // A null, identical or equal result changes nothing, so observers hear only of real changes.
  if (!updated || updated == held || updated->equals(*held)) return;
  // The update ignores the held pointer and returns the record already built above.
  cache_.save(window->update(messageId, [&updated](const MessageRecordPtr&) { return updated; }));
  notifyChanged();
}

void MessageWindows::rebuildWindows(
    const std::function<bool(const ChannelMessages&)>& applies,
    const std::function<MessageRecordPtr(const MessageRecordPtr&)>& fn) {
  // Every accepted window is rebuilt first, then observers are told once for all of them.
  bool changed = false;
  cache_.forEach([&](const ChannelMessagesPtr& window) {
    if (!applies(*window)) return;
    std::vector<MessageRecordPtr> rebuilt;
    rebuilt.reserve(window->length());
    for (const auto& message : window->toArray()) {
      try {
        rebuilt.push_back(fn(message));
      } catch (const JsonTypeError& error) {
        logger_.warn("Keeping message", message->id().toString(), "as it was:", error);
        rebuilt.push_back(message);
      }
    }
    // The buffers may hold stale copies too; they are dropped and loaded again when needed.
    cache_.save(window->reset(rebuilt));
    changed = true;
  });
  if (changed) notifyChanged();
}

std::optional<Snowflake> MessageWindows::guildOf(Snowflake channelId) const {
  if (const auto channel = channels_.getChannel(channelId)) return channel->guildId();
  if (const auto found = channelGuilds_.find(channelId); found != channelGuilds_.end()) {
    return found->second;
  }
  if (const auto window = cache_.get(channelId)) {
    // The always-true test makes this the window's oldest message, whose guild stands for the
    // channel's.
    const auto any = window->findOldest([](const MessageRecord&) { return true; });
    if (any) return any->guildId();
  }
  return std::nullopt;
}

void MessageWindows::rememberGuild(Snowflake channelId) {
  // An unknown guild stores nothing; a known one replaces any value remembered before.
  if (const auto guild = guildOf(channelId)) channelGuilds_[channelId] = *guild;
}

void MessageWindows::notifyChanged() {
  ++changeCount_;
  changes_.notifyChanged();
}

}  // namespace nerix
