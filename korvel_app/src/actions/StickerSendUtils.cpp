/*
 * Decides whether a chosen sticker goes out now or waits. When the channel's draft holds
 * non-whitespace text or the composer already has attachments, the sticker is parked in the
 * channel sticker store for the next message. Otherwise typing is cleared and the sticker is sent
 * alone through the message actions. A null sticker does nothing.
 */
#include "actions/StickerSendUtils.hpp"

#include <string>
#include <vector>

#include "actions/MessageActionCreators.hpp"
#include "lib/CloudUpload.hpp"
#include "stores/ChannelStickerStore.hpp"
#include "stores/DraftStore.hpp"
#include "utils/TypingUtils.hpp"

namespace nerix {

StickerSendUtils::StickerSendUtils(MessageActionCreators& messages, ChannelStickerStore& stickers,
                                   const DraftStore& drafts, const CloudUpload& uploads,
                                   TypingUtils& typing)
    : messages_(messages),
      stickers_(stickers),
      drafts_(drafts),
      uploads_(uploads),
      typing_(typing) {}

boost::asio::awaitable<std::optional<boost::json::value>> StickerSendUtils::sendSticker(
    Snowflake channelId, StickerRecordPtr sticker) {
  if (!sticker) co_return std::nullopt;
  const std::string draft = drafts_.getDraft(channelId);
  // Whitespace alone counts as blank: a draft of "  \n" lets the sticker go at once, while "hi"
  // makes it wait.
  const bool blank = draft.find_first_not_of(" \t\r\n") == std::string::npos;
  if (!blank || !uploads_.getTextareaAttachments(channelId).empty()) {
    stickers_.setPendingSticker(channelId, std::move(sticker));
    co_return std::nullopt;
  }
  // Typing is cleared before the send, because the sticker message itself ends the typing.
  typing_.clear(channelId);
  std::vector<StickerRecordPtr> stickers;
  stickers.push_back(std::move(sticker));
  co_return co_await messages_.sendStickers(channelId, std::move(stickers));
}

}  // namespace nerix
