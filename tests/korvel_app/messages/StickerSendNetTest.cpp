// Stickers sent against a real local instance: alone at once, or with the next message while
// text waits, and a sticker the service does not know failing like any send.
#include <gtest/gtest.h>

#include <boost/json/value.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "actions/MessageActionCreators.hpp"
#include "actions/StickerSendUtils.hpp"
#include "constants/MessageStates.hpp"
#include "korvel_app/messages/MessageWriteFixture.hpp"
#include "lib/ChannelMessages.hpp"
#include "stores/ChannelStickerStore.hpp"
#include "stores/DialogStore.hpp"
#include "stores/DraftStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/SlowmodeStore.hpp"
#include "stores/StickerStore.hpp"

namespace nerix {
namespace {

namespace json = boost::json;

using testing::GENERAL;
using testing::MessageWriteTest;

const Snowflake SHIP_IT(1224330423828480000ULL);

// The sticker ids of the newest message of #general as another member reads it.
std::vector<std::string> stickerIdsOf(const json::value& message) {
  std::vector<std::string> ids;
  if (const auto* stickers = message.as_object().if_contains("stickers")) {
    for (const auto& sticker : stickers->as_array()) {
      ids.emplace_back(sticker.at("id").as_string());
    }
  }
  return ids;
}

class StickerSendTest : public MessageWriteTest {
 protected:
  json::value newestAsGraceReadsIt() {
    return control
        .get("/api/v1/channels/" + GENERAL.toString() + "/messages?limit=1", testing::GRACE_TOKEN)
        .json()
        .as_array()
        .at(0);
  }
  MessageRecordPtr newestShown() {
    return core->messages().getCachedMessages(GENERAL)->toArray().back();
  }
};

// With nothing waiting in the composer, a sticker goes at once as a message of its own: shown
// pending with the sticker, then the service's copy carries it for everyone.
TEST_F(StickerSendTest, AStickerAloneIsSentAtOnce) {
  const auto sticker = core->stickers().getStickerById(SHIP_IT);
  ASSERT_TRUE(sticker);
  // The answer is held so that the pending copy can be looked at.
  addFault(R"({"method": "POST", "path": "/api/v1/channels/*/messages", "kind": "delay",
               "delay_ms": 300, "times": 1})");
  std::optional<std::optional<json::value>> sent;
  boost::asio::co_spawn(
      context,
      [](StickerSendUtils& send, StickerRecordPtr chosen,
         std::optional<std::optional<json::value>>& out) -> boost::asio::awaitable<void> {
        out = co_await send.sendSticker(GENERAL, std::move(chosen));
      }(core->stickerSend(), sticker, sent),
      boost::asio::detached);
  run([&] { return newestShown()->state() == MessageStates::SENDING; });
  ASSERT_EQ(newestShown()->stickerItems().size(), 1u);
  EXPECT_EQ(newestShown()->stickerItems().at(0).at("name"), "Ship it");
  EXPECT_TRUE(core->slowmode().getLastSendTimestamp(GENERAL).has_value());

  run([&] { return sent.has_value(); });
  ASSERT_TRUE(sent->has_value());
  const auto echoed = newestAsGraceReadsIt();
  EXPECT_EQ(echoed.at("content"), "");
  EXPECT_EQ(stickerIdsOf(echoed), std::vector<std::string>{SHIP_IT.toString()});
  run([&] { return newestShown()->state() == MessageStates::SENT; });
  EXPECT_EQ(newestShown()->stickerItems().size(), 1u);
}

// While text waits, the sticker waits too and goes with that text; the send ends it.
TEST_F(StickerSendTest, WithTextWaitingTheStickerGoesWithTheNextMessage) {
  core->drafts().createDraft(GENERAL, "look at this");
  const auto waited =
      await(core->stickerSend().sendSticker(GENERAL, core->stickers().getStickerById(SHIP_IT)));
  EXPECT_FALSE(waited.has_value());
  ASSERT_TRUE(core->channelStickers().getPendingSticker(GENERAL));
  EXPECT_TRUE(messagePosts().empty());

  ASSERT_TRUE(await(core->messageActions().sendMessage(GENERAL, "look at this")).has_value());
  EXPECT_FALSE(core->channelStickers().getPendingSticker(GENERAL));
  const auto echoed = newestAsGraceReadsIt();
  EXPECT_EQ(echoed.at("content"), "look at this");
  EXPECT_EQ(stickerIdsOf(echoed), std::vector<std::string>{SHIP_IT.toString()});
  EXPECT_EQ(messagePosts().size(), 1u);
}

// A sticker the service does not know (deleted meanwhile) is refused: the send fails as any send.
TEST_F(StickerSendTest, AStickerTheServiceDoesNotKnowFailsTheSend) {
  const auto gone = std::make_shared<const StickerRecord>(StickerRecord::fromJson(
      json::object{{"id", "1224330423828480999"}, {"name", "gone"}}, testing::LOUNGE));
  std::vector<StickerRecordPtr> stickers{gone};
  EXPECT_FALSE(await(core->messageActions().sendStickers(GENERAL, stickers)).has_value());
  EXPECT_EQ(newestShown()->state(), MessageStates::FAILED);
  EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Your message didn't go through"});
}

}  // namespace
}  // namespace nerix
