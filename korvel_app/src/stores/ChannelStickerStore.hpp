#pragma once

#include <map>

#include "lib/ChangeNotifier.hpp"
#include "records/StickerRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// The sticker each channel's composer sends with its next message: chosen while text or files
// were waiting, so that it goes with them instead of alone.
class ChannelStickerStore {
 public:
  ChannelStickerStore() = default;
  ChannelStickerStore(const ChannelStickerStore&) = delete;
  ChannelStickerStore& operator=(const ChannelStickerStore&) = delete;

  void setPendingSticker(Snowflake channelId, StickerRecordPtr sticker);
  void removePendingSticker(Snowflake channelId);
  StickerRecordPtr getPendingSticker(Snowflake channelId) const;
  // Every send ends the channel's pending sticker (it went with the message).
  void clearPendingStickerOnMessageSend(Snowflake channelId) { removePendingSticker(channelId); }
  // The session ended.
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  std::map<Snowflake, StickerRecordPtr> pending_;
  ChangeNotifier changes_;
};

}  // namespace nerix
