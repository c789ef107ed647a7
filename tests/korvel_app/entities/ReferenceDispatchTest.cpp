// Message events reach the reply references through the client core's dispatcher.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ClientCore.hpp"
#include "EntityJson.hpp"
#include "constants/ChannelTypes.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "stores/MessageReferenceStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {
namespace {

using boost::json::array;
using boost::json::object;
using State = MessageReferenceStore::State;

// A minimal message by user 2 with the fields message events carry; tests add reference fields on
// top.
object message(const std::string& id, const std::string& channelId, const std::string& content) {
  return object{{"id", id},  {"channel_id", channelId}, {"author", test::userJson("2", "grace")},
                {"type", 0}, {"content", content},      {"timestamp", "2024-01-01T00:00:00.000Z"}};
}

// Drives a full ClientCore with in-memory storage and a manual scheduler, feeding events through
// its dispatcher and reading reference state back from its message reference store.
class ReferenceDispatchTest : public ::testing::Test {
 protected:
  // The dispatch context points at lastSessionId, a fixture member, so the pointer lives as long
  // as the fixture does.
  ReferenceDispatchTest() { dispatchContext.lastReadySessionId = &lastSessionId; }

  bool dispatch(std::string_view name, const boost::json::value& payload) {
    return core.dispatcher().dispatch(name, payload, dispatchContext);
  }
  // Parses both ids without a check, so callers pass digit strings.
  State state(const std::string& channelId, const std::string& messageId) {
    return core.messageReferences()
        .getMessageReference(*Snowflake::parse(channelId), *Snowflake::parse(messageId))
        .state;
  }

  boost::asio::io_context loop;
  ManualScheduler scheduler;
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  // Built from loop, scheduler and storage, so it must be declared after them.
  ClientCore core{loop, scheduler, *storage, nullptr, ClientCore::Options{}};
  std::optional<std::string> lastSessionId;
  DispatchContext dispatchContext;
};

TEST_F(ReferenceDispatchTest, MessageEventsKeepTheParentsOfReplies) {
  ASSERT_TRUE(dispatch("CHANNEL_CREATE",
                       test::channelJson("600", ChannelTypes::GUILD_TEXT, "100", 0, "quotes")));
  auto reply = message("21", "500", "a reply");
  // A reply in channel 500 pointing at message 10 in channel 600; the embedded parent makes 10
  // LOADED.
  reply["message_reference"] = object{{"message_id", "10"}, {"channel_id", "600"}};
  reply["referenced_message"] = message("10", "600", "the parent");
  ASSERT_TRUE(dispatch("MESSAGE_CREATE", reply));
  EXPECT_EQ(state("600", "10"), State::LOADED);

  // An edit that points nowhere lets the parent go.
  auto edit = message("21", "500", "edited");
  // A null message_reference on the edit lets the kept parent go back to NOT_LOADED.
  edit["message_reference"] = nullptr;
  ASSERT_TRUE(dispatch("MESSAGE_UPDATE", edit));
  EXPECT_EQ(state("600", "10"), State::NOT_LOADED);

  // The reply is created again so the parent is loaded before its deletion marks it DELETED; the
  // bulk delete marks 11 DELETED too, though 11 was never loaded.
  ASSERT_TRUE(dispatch("MESSAGE_CREATE", reply));
  ASSERT_TRUE(dispatch("MESSAGE_DELETE", object{{"id", "10"}, {"channel_id", "600"}}));
  EXPECT_EQ(state("600", "10"), State::DELETED);
  ASSERT_TRUE(dispatch("MESSAGE_DELETE_BULK", object{{"ids", array{"11"}}, {"channel_id", "600"}}));
  EXPECT_EQ(state("600", "11"), State::DELETED);

  // The channel's going takes what was known of it.
  ASSERT_TRUE(
      dispatch("CHANNEL_DELETE",
               object{{"id", "600"}, {"type", ChannelTypes::GUILD_TEXT}, {"guild_id", "100"}}));
  // Deleting channel 600 clears its entries, so 10 reads NOT_LOADED rather than DELETED.
  EXPECT_EQ(state("600", "10"), State::NOT_LOADED);
}

TEST_F(ReferenceDispatchTest, AnUnreadableParentCostsTheMessageNothing) {
  auto reply = message("21", "500", "a reply");
  reply["message_reference"] = object{{"message_id", "10"}};
  // The parent's id does not parse; dispatch still succeeds, and with no channel named in the
  // reference the test looks in the reply's channel 500 and finds nothing stored.
  reply["referenced_message"] = object{{"id", "not an id"}};
  EXPECT_TRUE(dispatch("MESSAGE_CREATE", reply));
  EXPECT_EQ(state("500", "10"), State::NOT_LOADED);
}

}  // namespace
}  // namespace nerix
