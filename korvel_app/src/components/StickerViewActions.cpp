/*
 * Registers the page's sticker actions. "sticker.send" looks the sticker up among the user's guild
 * stickers and hands it to the sticker sender, which either sends it or keeps it pending for the
 * next message. "composer.removeSticker" drops a channel's pending sticker.
 */
#include "components/StickerViewActions.hpp"

#include "ClientCore.hpp"
#include "actions/StickerSendUtils.hpp"
#include "lib/NerixError.hpp"
#include "stores/ChannelStickerStore.hpp"
#include "stores/StickerStore.hpp"

namespace nerix::StickerViewActions {

namespace asio = boost::asio;
using boost::json::object;
using boost::json::value;
using namespace ActionArguments;

void addTo(ClientCore& core, const ActionTable& add) {
  // A sticker of one of the user's guilds: sent at once, or with the next message while text or
  // files wait.
  add("sticker.send", [&core](value args) -> asio::awaitable<value> {
    const auto& fields = argumentsOf(args, "sticker.send");
    const auto channelId = requireId(fields, "sticker.send", "channelId");
    auto sticker = core.stickers().getStickerById(requireId(fields, "sticker.send", "stickerId"));
    // A sticker id the store does not know is refused before anything is sent.
    if (!sticker) throw ValidationError("sticker.send: not a sticker of the user's guilds");
    const auto sent = co_await core.stickerSend().sendSticker(channelId, std::move(sticker));
    // "sent" is false when the sticker was held back to go with the next message rather than sent
    // at once.
    co_return object{{"ok", true}, {"sent", sent.has_value()}};
  });
  add("composer.removeSticker", [&core](value args) -> asio::awaitable<value> {
    const auto& fields = argumentsOf(args, "composer.removeSticker");
    core.channelStickers().removePendingSticker(
        requireId(fields, "composer.removeSticker", "channelId"));
    co_return ok();
  });
}

}  // namespace nerix::StickerViewActions
