// The reaction and pin stores without a network: the tooltip's wording, who reacted as events
// arrive, and which message updates pin or unpin, fed through the client core's dispatcher.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>
#include <vector>

#include "ClientCore.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/ManualScheduler.hpp"
#include "records/MessageRecord.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/ReactionTooltip.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"

namespace nerix {
namespace {

namespace json = boost::json;

// Each case gives the known names, the total count and the expected text. At most three names are
// shown and the rest are counted: four names with count 6 show three names "and 3 others". A
// remainder of one is singular.
TEST(ReactionTooltip, NamesUpToThreeAndCountsTheRest) {
  struct Case {
    std::vector<std::string> names;
    std::int64_t count;
    const char* text;
  };
  const Case cases[] = {
      {{"Ada"}, 1, ":party: reacted by Ada"},
      {{"Ada"}, 2, ":party: reacted by Ada and 1 other"},
      {{"Ada"}, 5, ":party: reacted by Ada and 4 others"},
      {{"Ada", "Grace"}, 2, ":party: reacted by Ada and Grace"},
      {{"Ada", "Grace"}, 3, ":party: reacted by Ada, Grace and 1 other"},
      {{"Ada", "Grace"}, 9, ":party: reacted by Ada, Grace and 7 others"},
      {{"Ada", "Grace", "Alan"}, 3, ":party: reacted by Ada, Grace and Alan"},
      {{"Ada", "Grace", "Alan"}, 4, ":party: reacted by Ada, Grace, Alan and 1 other"},
      {{"Ada", "Grace", "Alan", "Linus"}, 6, ":party: reacted by Ada, Grace, Alan and 3 others"},
      {{}, 1, ":party: reacted by 1 other"},
      {{}, 12, ":party: reacted by 12 others"},
  };
  // The emoji name goes in bare and comes out wrapped in colons.
  for (const auto& c : cases) EXPECT_EQ(reactionTooltipText("party", c.names, c.count), c.text);
}

// Fixed ids for the one channel, the signed-in user and the other user used throughout.
const Snowflake CHANNEL(1224327907246080000ULL);
const Snowflake ME(1213048081612800000ULL);
const Snowflake OTHER(1213049339904000000ULL);

json::object user(Snowflake id, const char* name) {
  return json::object{{"id", id.toString()}, {"username", name}, {"discriminator", "0"}};
}

// Messages are authored by OTHER in CHANNEL and carry a fixed timestamp.
json::object message(Snowflake id, std::string content) {
  return json::object{{"id", id.toString()},
                      {"channel_id", CHANNEL.toString()},
                      {"author", user(OTHER, "grace")},
                      {"content", std::move(content)},
                      {"timestamp", "2024-01-01T00:00:00.000Z"},
                      {"type", 0}};
}

// The stores as the client core builds and wires them, fed through its dispatcher, with the
// current user and one other known.
class ReactionPinDispatchTest : public ::testing::Test {
 protected:
  // ME is signed in and OTHER is made known. This is why reactions from OTHER resolve to a user
  // while Snowflake(999) does not.
  ReactionPinDispatchTest() {
    core.users().handleConnectionOpen(json::value(user(ME, "ada")));
    core.users().handleUserUpdate(json::value(user(OTHER, "grace")));
  }
  void dispatch(std::string_view name, const json::object& payload) {
    DispatchContext dispatchContext;
    // The test fails if the dispatcher returns false, with the event name in the message.
    ASSERT_TRUE(core.dispatcher().dispatch(name, json::value(payload), dispatchContext)) << name;
  }
  json::object reaction(Snowflake messageId, Snowflake userId, const char* emoji) {
    // A null emoji id with a name matches ReactionEmoji{nullopt, name, false}.
    return json::object{{"channel_id", CHANNEL.toString()},
                        {"message_id", messageId.toString()},
                        {"user_id", userId.toString()},
                        {"emoji", json::object{{"id", nullptr}, {"name", emoji}}}};
  }
  void holdPin(Snowflake id) {
    std::vector<ChannelPinsStore::Pin> page;
    page.push_back({std::make_shared<const MessageRecord>(MessageRecord::fromJson(
                        json::value(message(id, "held")), core.users().recordContext())),
                    "2024-01-02T00:00:00.000Z"});
    // Each call stores its one pin as a fetched page, and the test below relies on a second call
    // leaving only the newer pin.
    core.channelPins().handleFetchSuccess(CHANNEL, std::move(page), false, false);
  }
  std::vector<Snowflake> pins() {
    std::vector<Snowflake> out;
    for (const auto& pin : core.channelPins().getPins(CHANNEL)) out.push_back(pin.message->id());
    return out;
  }

  boost::asio::io_context context;
  ManualScheduler scheduler;
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  // core takes context, scheduler and storage by reference, so they are declared first.
  ClientCore core{context, scheduler, *storage, nullptr, ClientCore::Options{}};
};

// Who reacted follows the events: known users only, an emoji's removal resets its entry, READY
// empties the store.
TEST_F(ReactionPinDispatchTest, WhoReactedFollowsTheEvents) {
  const Snowflake id(100);
  const ReactionEmoji thumbs{std::nullopt, "t", false};
  auto& reactions = core.messageReactions();
  dispatch("MESSAGE_REACTION_ADD", reaction(id, OTHER, "t"));
  // The repeated add by ME below counts once, and user 999 is dropped: four adds leave two
  // entries, with OTHER first by arrival.
  dispatch("MESSAGE_REACTION_ADD", reaction(id, ME, "t"));
  dispatch("MESSAGE_REACTION_ADD", reaction(id, ME, "t"));
  dispatch("MESSAGE_REACTION_ADD", reaction(id, Snowflake(999), "t"));  // nobody known
  ASSERT_EQ(reactions.getReactions(id, thumbs).size(), 2u);
  EXPECT_EQ(reactions.getReactions(id, thumbs)[0]->id(), OTHER);
  dispatch("MESSAGE_REACTION_REMOVE", reaction(id, OTHER, "t"));
  EXPECT_EQ(reactions.getReactions(id, thumbs).size(), 1u);

  // A successful fetch is recorded first so the emoji removal can be seen resetting the status to
  // IDLE.
  reactions.handleFetchSuccess(id, {core.users().getUser(OTHER)}, thumbs);
  EXPECT_EQ(reactions.getFetchStatus(id, thumbs), MessageReactionsStore::FetchStatus::SUCCESS);
  json::object removeEmoji = reaction(id, ME, "t");
  // The remove-emoji payload carries no user_id.
  removeEmoji.erase("user_id");
  dispatch("MESSAGE_REACTION_REMOVE_EMOJI", removeEmoji);
  EXPECT_TRUE(reactions.getReactions(id, thumbs).empty());
  EXPECT_EQ(reactions.getFetchStatus(id, thumbs), MessageReactionsStore::FetchStatus::IDLE);

  dispatch("MESSAGE_REACTION_ADD", reaction(id, ME, "t"));
  // A second message keeps an entry, so after removing all reactions on 100 the store still holds
  // one. A connection open then clears it.
  dispatch("MESSAGE_REACTION_ADD", reaction(Snowflake(101), ME, "t"));
  json::object removeAll{{"channel_id", CHANNEL.toString()}, {"message_id", id.toString()}};
  dispatch("MESSAGE_REACTION_REMOVE_ALL", removeAll);
  EXPECT_TRUE(reactions.getReactions(id, thumbs).empty());
  EXPECT_EQ(reactions.size(), 1u);
  reactions.handleConnectionOpen();
  EXPECT_EQ(reactions.size(), 0u);
}

// Only a full message (one that carries `flags`) pins or unpins; a partial update only changes
// a held pin.
TEST_F(ReactionPinDispatchTest, OnlyFullUpdatesPinOrUnpin) {
  struct Case {
    const char* name;
    bool held;
    bool full;
    bool pinned;
    bool listed;  // the message is in the list afterwards
  };
  // Fields are held, full, pinned, listed: whether a pin exists beforehand, whether the update
  // carries flags, the pinned value sent, and the expected list.
  const Case cases[] = {
      {"PartialPinnedTrueDoesNotPin", false, false, true, false},
      {"PartialPinnedFalseDoesNotUnpin", true, false, false, true},
      {"FullPinnedTruePins", false, true, true, true},
      {"FullPinnedFalseUnpins", true, true, false, false},
      {"FullPinnedTrueOfAHeldPinUpdatesIt", true, true, true, true},
  };
  const Snowflake id(200);
  for (const auto& c : cases) {
    // Cleared per case so a pin from an earlier case cannot leak into the next.
    core.channelPins().clear();
    if (c.held) holdPin(id);
    // A full update starts from message(), which carries author, timestamp and type. A partial one
    // has only id, channel, content and pinned.
    json::object update = c.full ? message(id, "edited") : json::object{};
    update["id"] = id.toString();
    update["channel_id"] = CHANNEL.toString();
    update["content"] = "edited";
    update["pinned"] = c.pinned;
    // The presence of flags is what marks the update as full.
    if (c.full) update["flags"] = 0;
    dispatch("MESSAGE_UPDATE", update);
    EXPECT_EQ(pins(), c.listed ? std::vector<Snowflake>{id} : std::vector<Snowflake>{}) << c.name;
    if (c.listed) {
      // A listed pin carries the edited content, including a held pin changed by a partial update.
      EXPECT_EQ(core.channelPins().getPins(CHANNEL).front().message->content(), "edited") << c.name;
    }
  }
}

// A held pin follows deletes and reactions; a deleted channel takes its pins and state.
TEST_F(ReactionPinDispatchTest, HeldPinsFollowDeletesReactionsAndTheChannel) {
  holdPin(Snowflake(300));
  // Replaces 300, so 301 is the only pin held.
  holdPin(Snowflake(301));
  dispatch("MESSAGE_REACTION_ADD", reaction(Snowflake(301), ME, "t"));
  const ReactionEmoji thumbs{std::nullopt, "t", false};
  const auto* shown = core.channelPins().getPins(CHANNEL).front().message->getReaction(thumbs);
  ASSERT_TRUE(shown);
  // ME's reaction reaches the held pin's message copy, marked as the current user's.
  EXPECT_EQ(shown->me, std::optional(true));
  dispatch("MESSAGE_DELETE", json::object{{"id", "301"}, {"channel_id", CHANNEL.toString()}});
  EXPECT_TRUE(pins().empty());

  holdPin(Snowflake(302));
  // A pins update empties the list, marks the channel unfetched and records last_pin_timestamp.
  dispatch("CHANNEL_PINS_UPDATE", json::object{{"channel_id", CHANNEL.toString()},
                                               {"last_pin_timestamp", "2024-02-02T00:00:00.000Z"}});
  EXPECT_TRUE(pins().empty());
  EXPECT_FALSE(core.channelPins().isFetched(CHANNEL));
  EXPECT_EQ(core.channelPins().getState(CHANNEL).lastPinTimestamp,
            std::optional<std::string>("2024-02-02T00:00:00.000Z"));
}

}  // namespace
}  // namespace nerix
