#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <optional>

#include "records/StickerRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelStickerStore;
class CloudUpload;
class DraftStore;
class MessageActionCreators;
class TypingUtils;

// A sticker chosen in a channel: it waits for the next message while text or files do, else it
// is sent at once on its own.
class StickerSendUtils {
 public:
  StickerSendUtils(MessageActionCreators& messages, ChannelStickerStore& stickers,
                   const DraftStore& drafts, const CloudUpload& uploads, TypingUtils& typing);

  // The created message when it went at once; nullopt when it waits or the send failed.
  boost::asio::awaitable<std::optional<boost::json::value>> sendSticker(Snowflake channelId,
                                                                        StickerRecordPtr sticker);

 private:
  MessageActionCreators& messages_;
  ChannelStickerStore& stickers_;
  const DraftStore& drafts_;
  const CloudUpload& uploads_;
  TypingUtils& typing_;
};

}  // namespace nerix
