// The sticker store as the client core fills it from the gateway: READY, the guild events that
// carry stickers, and what a channel offers.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "DispatchedCoreTest.hpp"
#include "EntityJson.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/StickerStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {
namespace {

using boost::json::array;
using boost::json::object;

object stickerJson(const std::string& id, const std::string& name) {
  return object{{"id", id}, {"name", name}, {"description", ""}, {"tags", "tag"}};
}

std::vector<std::string> names(const std::vector<StickerRecordPtr>& stickers) {
  std::vector<std::string> out;
  for (const auto& sticker : stickers) out.push_back(sticker->name());
  return out;
}

class StickerStoreTest : public test::DispatchedCoreTest {
 protected:
  StickerStore& stickers() { return core->stickers(); }
};

TEST_F(StickerStoreTest, GuildDataFillsAndReplacesEachGuildsStickers) {
  // Guilds sort by name in the list: Alpha (300) before Zulu (100). A malformed sticker is left
  // out; a guild without a sticker list has none.
  array guilds{test::guildEntryJson("100", "Zulu", array{},
                                    array{stickerJson("11", "wave"), stickerJson("10", "cheer"),
                                          object{{"id", "11x"}, {"name", "broken"}}}),
               test::guildEntryJson("300", "Alpha", array{}, array{stickerJson("30", "ship it")})};
  guilds[1].as_object().erase("stickers");
  ASSERT_TRUE(dispatch("READY", object{{"session_id", "s1"},
                                       {"user", test::userJson("1", "me")},
                                       {"guilds", array{guilds[0]}},
                                       {"auth_session_id_hash", "hash"}}));
  EXPECT_EQ(names(stickers().getGuildStickers(Snowflake(100))),
            (std::vector<std::string>{"cheer", "wave"}));
  ASSERT_TRUE(dispatch("GUILD_CREATE", guilds[1]));
  EXPECT_TRUE(stickers().getGuildStickers(Snowflake(300)).empty());

  ASSERT_TRUE(dispatch("GUILD_STICKERS_UPDATE",
                       object{{"guild_id", "300"}, {"stickers", array{stickerJson("31", "ok")}}}));
  // The channel's guild first, then the others in the user's order.
  EXPECT_EQ(names(stickers().getUsableStickers(Snowflake(100))),
            (std::vector<std::string>{"cheer", "wave", "ok"}));
  EXPECT_EQ(names(stickers().getUsableStickers(std::nullopt)),
            (std::vector<std::string>{"ok", "cheer", "wave"}));

  // An update without stickers keeps them; one with stickers replaces them.
  ASSERT_TRUE(dispatch("GUILD_UPDATE", object{{"id", "100"}, {"name", "Zulu 2"}}));
  EXPECT_EQ(stickers().getGuildStickers(Snowflake(100)).size(), 2u);
  ASSERT_TRUE(dispatch(
      "GUILD_UPDATE",
      object{{"id", "100"}, {"name", "Zulu"}, {"stickers", array{stickerJson("12", "new")}}}));
  EXPECT_EQ(names(stickers().getGuildStickers(Snowflake(100))), std::vector<std::string>{"new"});
  EXPECT_FALSE(stickers().getStickerById(Snowflake(11)));

  ASSERT_TRUE(dispatch("GUILD_DELETE", object{{"id", "300"}}));
  EXPECT_FALSE(stickers().getStickerById(Snowflake(31)));
  // A payload without its list changes nothing.
  EXPECT_FALSE(dispatch("GUILD_STICKERS_UPDATE", object{{"guild_id", "100"}}));
  EXPECT_EQ(stickers().getStickerById(Snowflake(12))->guildId(), Snowflake(100));
}

}  // namespace
}  // namespace nerix
