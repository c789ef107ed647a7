/*
 * Holds each channel's pinned messages and load state in two maps, channelPins_ and channelState_.
 * The fetch handlers (start, success, error, aborted) move a channel's state through one load.
 * Gateway handlers then edit the held pins in place: updates and reactions replace a pin's
 * immutable MessageRecord with a changed copy, deletes remove it, and a pins update drops the
 * whole list. MessageUpdate::fromJson reads a MESSAGE_UPDATE once, and handleMessageUpdate then
 * decides whether it pins, unpins or only edits a message. Each change that takes effect notifies
 * subscribers.
 */
#include "stores/ChannelPinsStore.hpp"

#include <algorithm>

#include "date_utils/IsoDateTime.hpp"
#include "lib/Clock.hpp"
#include "lib/JsonReader.hpp"
#include "lib/NerixError.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace {
// A shared empty list, so getPins can return a reference for a channel that was never loaded.
const std::vector<ChannelPinsStore::Pin> NO_PINS;
}  // namespace

// `full` means the payload has `flags`, and a missing `pinned` reads as false. A record is built
// only when the update is full, pinned and names its channel, the only case in which
// handleMessageUpdate adds a pin.
ChannelPinsStore::MessageUpdate ChannelPinsStore::MessageUpdate::fromJson(
    const boost::json::value& payload, const RecordContext& context) {
  const auto reader = JsonReader::of(payload, "MESSAGE_UPDATE");
  MessageUpdate update;
  update.messageId = reader.requireSnowflake("id");
  update.channelId = reader.snowflake("channel_id").optional();
  update.full = reader.object().contains("flags");
  update.pinned = reader.boolean("pinned").valueOr(false);
  // The payload is kept by pointer, not copied.
  update.payload = &payload;
  if (update.full && update.pinned && update.channelId) {
    update.record = std::make_shared<const MessageRecord>(
        MessageRecord::fromJson(payload, context, /*skipUserCaching=*/true));
  }
  return update;
}

ChannelPinsStore::ChannelPinsStore(UserStore& users, const Clock& clock)
    : users_(users), clock_(clock) {}

const std::vector<ChannelPinsStore::Pin>& ChannelPinsStore::getPins(Snowflake channelId) const {
  const auto found = channelPins_.find(channelId);
  return found == channelPins_.end() ? NO_PINS : found->second;
}

ChannelPinsStore::State ChannelPinsStore::getState(Snowflake channelId) const {
  const auto found = channelState_.find(channelId);
  // A channel with no entry reads as not fetched, not loading, and with more pages to come.
  return found == channelState_.end() ? State{} : found->second;
}

bool ChannelPinsStore::isFetched(Snowflake channelId) const {
  return getState(channelId).fetched;
}

bool ChannelPinsStore::getHasMore(Snowflake channelId) const {
  return getState(channelId).hasMore;
}

bool ChannelPinsStore::getIsLoading(Snowflake channelId) const {
  return getState(channelId).isLoading;
}

std::optional<std::string> ChannelPinsStore::getOldestPinnedAt(Snowflake channelId) const {
  const auto& pins = getPins(channelId);
  if (pins.empty()) return std::nullopt;
  // Pins are held newest first, so the last one is the oldest.
  return pins.back().pinnedAt;
}

std::optional<Snowflake> ChannelPinsStore::getLastPinnedMessageId(Snowflake channelId) const {
  const auto& pins = getPins(channelId);
  if (pins.empty()) return std::nullopt;
  return pins.front().message->id();
}

void ChannelPinsStore::handleFetchStart(Snowflake channelId) {
  // Creates the channel's state entry if there is none yet.
  channelState_[channelId].isLoading = true;
  changes_.notifyChanged();
}

void ChannelPinsStore::handleFetchSuccess(Snowflake channelId, std::vector<Pin> page, bool hasMore,
                                          bool append) {
  auto& state = channelState_[channelId];
  auto& pins = channelPins_[channelId];
  // Only a first page says when the newest pin was made; an older page keeps what is known.
  if (!append && !page.empty()) state.lastPinTimestamp = page.front().pinnedAt;
  if (append) {
    // Each pin in the page is checked by message id against the held list, so an overlapping page
    // adds only new pins: held [m3, m2] plus page [m2, m1] gives [m3, m2, m1].
    for (auto& pin : page) {
      const auto id = pin.message->id();
      const bool held = std::any_of(pins.begin(), pins.end(),
                                    [&](const Pin& known) { return known.message->id() == id; });
      if (!held) pins.push_back(std::move(pin));
    }
  } else {
    pins = std::move(page);
  }
  state.fetched = true;
  state.hasMore = hasMore;
  state.isLoading = false;
  state.error.reset();
  changes_.notifyChanged();
}

void ChannelPinsStore::handleFetchError(Snowflake channelId) {
  auto& state = channelState_[channelId];
  state.isLoading = false;
  // A failed load reads as loaded, with the error recorded and no further pages offered.
  state.hasMore = false;
  state.fetched = true;
  state.error = FETCH_ERROR;
  changes_.notifyChanged();
}

void ChannelPinsStore::handleFetchAborted(Snowflake channelId) {
  const auto found = channelState_.find(channelId);
  // An abort for a channel that isn't loading creates no state entry and sends no notification.
  if (found == channelState_.end() || !found->second.isLoading) return;
  found->second.isLoading = false;
  changes_.notifyChanged();
}

void ChannelPinsStore::handleChannelPinsUpdate(Snowflake channelId,
                                               std::optional<std::string> lastPinTimestamp) {
  channelPins_.erase(channelId);
  // The state is replaced whole: not fetched, more pages to come, and only the new pin time kept.
  State state;
  state.lastPinTimestamp = std::move(lastPinTimestamp);
  channelState_[channelId] = std::move(state);
  changes_.notifyChanged();
}

ChannelPinsStore::Pin* ChannelPinsStore::findPin(Snowflake channelId, Snowflake messageId) {
  const auto found = channelPins_.find(channelId);
  if (found == channelPins_.end()) return nullptr;
  auto& pins = found->second;
  const auto pin = std::find_if(pins.begin(), pins.end(),
                                [&](const Pin& held) { return held.message->id() == messageId; });
  // The pointer points into the channel's vector and is valid only until that vector next changes.
  return pin == pins.end() ? nullptr : &*pin;
}

template <typename Change>
bool ChannelPinsStore::updatePin(Snowflake channelId, Snowflake messageId, Change change) {
  Pin* pin = findPin(channelId, messageId);
  if (!pin) return false;
  pin->message = std::make_shared<const MessageRecord>(change(*pin->message));
  changes_.notifyChanged();
  return true;
}

void ChannelPinsStore::handleMessageUpdate(const MessageUpdate& update) {
  // A partial update may leave the channel out: the message is looked for in every list.
  std::optional<Snowflake> channelId = update.channelId;
  if (!channelId) {
    for (const auto& [id, pins] : channelPins_) {
      if (std::any_of(pins.begin(), pins.end(),
                      [&](const Pin& pin) { return pin.message->id() == update.messageId; })) {
        channelId = id;
        break;
      }
    }
    // A partial update for a message held in no list changes nothing.
    if (!channelId) return;
  }
  if (findPin(*channelId, update.messageId)) {
    // A full update that no longer marks the message pinned removes the held pin; any other update
    // is merged into it.
    if (update.full && !update.pinned) {
      handleMessageDelete(*channelId, update.messageId);
      return;
    }
    if (!update.payload) return;
    const auto context = users_.recordContext();
    // Reading happens inside updatePin, so a JsonTypeError is raised before the pin is replaced
    // and no notification is sent.
    try {
      updatePin(*channelId, update.messageId, [&](const MessageRecord& held) {
        return held.withUpdates(*update.payload, context);
      });
    } catch (const JsonTypeError&) {
      // A member of the wrong type leaves the pin as it was.
    }
    return;
  }
  // A message that isn't held becomes a pin only through a full, pinned update that carried a
  // readable record.
  if (!update.full || !update.pinned || !update.record) return;
  const auto& state = getState(*channelId);
  // The pin time is the channel's last known pin timestamp, or the current clock time in ISO form
  // when none is known.
  auto pinnedAt = state.lastPinTimestamp.value_or(formatIsoDateTime(clock_.nowMs()));
  auto& pins = channelPins_[*channelId];
  // Added at the front, because the list is ordered newest first.
  pins.insert(pins.begin(), Pin{update.record, std::move(pinnedAt)});
  changes_.notifyChanged();
}

void ChannelPinsStore::handleMessageDelete(Snowflake channelId, Snowflake messageId) {
  const auto found = channelPins_.find(channelId);
  if (found == channelPins_.end()) return;
  const auto removed =
      std::erase_if(found->second, [&](const Pin& pin) { return pin.message->id() == messageId; });
  if (removed > 0) changes_.notifyChanged();
}

void ChannelPinsStore::handleMessageDeleteBulk(Snowflake channelId,
                                               const std::vector<Snowflake>& messageIds) {
  // Each id is removed separately, so each removed pin sends its own notification.
  for (const auto id : messageIds) handleMessageDelete(channelId, id);
}

void ChannelPinsStore::handleReaction(Snowflake channelId, Snowflake messageId, Snowflake userId,
                                      const ReactionEmoji& emoji, bool add) {
  // Compares the optional current user id with `userId`; with no current user, `isMe` is false.
  const bool isMe = users_.currentUserId() == userId;
  updatePin(channelId, messageId,
            [&](const MessageRecord& held) { return held.withReaction(emoji, add, isMe); });
}

void ChannelPinsStore::handleRemoveAllReactions(Snowflake channelId, Snowflake messageId) {
  const auto context = users_.recordContext();
  // An empty `reactions` array merged through withUpdates removes every reaction.
  const boost::json::object none{{"reactions", boost::json::array()}};
  updatePin(channelId, messageId,
            [&](const MessageRecord& held) { return held.withUpdates(none, context); });
}

void ChannelPinsStore::handleRemoveReactionEmoji(Snowflake channelId, Snowflake messageId,
                                                 const ReactionEmoji& emoji) {
  updatePin(channelId, messageId,
            [&](const MessageRecord& held) { return held.withoutReactionEmoji(emoji); });
}

void ChannelPinsStore::handleChannelDelete(Snowflake channelId) {
  // Both maps are erased, and the store notifies if either of them held the channel.
  const bool changed = channelPins_.erase(channelId) + channelState_.erase(channelId) > 0;
  if (changed) changes_.notifyChanged();
}

void ChannelPinsStore::clear() {
  channelPins_.clear();
  channelState_.clear();
  // Notifies even when nothing was held.
  changes_.notifyChanged();
}

}  // namespace nerix
