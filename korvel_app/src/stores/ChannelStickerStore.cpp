/*
 * Keeps at most one pending sticker per channel in an ordered map; passing a null sticker removes
 * the channel's entry, and notifications fire only when an entry actually changes.
 */
#include "stores/ChannelStickerStore.hpp"

namespace nerix {

void ChannelStickerStore::setPendingSticker(Snowflake channelId, StickerRecordPtr sticker) {
  if (!sticker) {
    removePendingSticker(channelId);
    return;
  }
  auto& slot = pending_[channelId];
  // Compared by pointer: setting the same record again is a no-op.
  if (slot == sticker) return;
  slot = std::move(sticker);
  changes_.notifyChanged();
}

void ChannelStickerStore::removePendingSticker(Snowflake channelId) {
  if (pending_.erase(channelId) > 0) changes_.notifyChanged();
}

StickerRecordPtr ChannelStickerStore::getPendingSticker(Snowflake channelId) const {
  const auto found = pending_.find(channelId);
  return found == pending_.end() ? nullptr : found->second;
}

void ChannelStickerStore::clear() {
  if (pending_.empty()) return;
  pending_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
