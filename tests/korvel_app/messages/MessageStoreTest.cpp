// The message store's handlers on windows in memory (no network).
#include <gtest/gtest.h>

#include "MessageStoreRig.hpp"
#include "constants/ChannelTypes.hpp"
#include "constants/MessageStates.hpp"
#include "support/AwaitableRunner.hpp"

namespace nerix {
namespace {

using test::messageJson;
using test::messages;
using test::newestFirst;

// The current user's id: the fixture opens the user store's session as this author, and messages
// by it count as the user's own (pending sends, the last editable message).
constexpr std::uint64_t ME = 1;
const Snowflake kChannel(test::CHANNEL);

// Minimal channel JSON; guild_id is set only when a guild is given, so the DM 600 has none.
boost::json::object channelJson(std::uint64_t id, int type, std::optional<std::uint64_t> guild) {
  boost::json::object channel{{"id", std::to_string(id)}, {"type", type}};
  if (guild) channel["guild_id"] = std::to_string(*guild);
  return channel;
}

class MessageStoreTest : public ::testing::Test {
 protected:
  // kChannel (test::CHANNEL) becomes a guild text channel in guild 900, and 600 a DM with no
  // guild.
  MessageStoreTest() {
    rig.users.handleConnectionOpen(test::authorJson(ME));
    rig.channels.setChannel(channelJson(test::CHANNEL, ChannelTypes::GUILD_TEXT, 900));
    rig.channels.setChannel(channelJson(600, ChannelTypes::DM, std::nullopt));
  }

  // Puts a ready window of messages first..last into the channel.
  void load(std::uint64_t first, std::uint64_t last, Snowflake channel = kChannel) {
    ChannelMessages::LoadResult page;
    std::vector<MessageRecordPtr> list;
    RecordContext context = rig.users.recordContext();
    for (auto id = first; id <= last; ++id) {
      // Every message is written by author 2 into the given channel.
      list.push_back(std::make_shared<const MessageRecord>(
          MessageRecord::fromJson(messageJson(id, 2, "", channel.value()), context)));
    }
    // Handed over newest first, as a network page comes.
    page.newMessages = newestFirst(list);
    // Marks the window as having older history beyond it.
    page.hasMoreBefore = true;
    // The page goes straight to the success handler, so the window is ready with no request made.
    rig.store->handleLoadMessagesSuccess(channel, page);
  }

  ChannelMessagesPtr window(Snowflake channel = kChannel) {
    return rig.store->getCachedMessages(channel);
  }

  test::MessageStoreRig rig;
};

TEST_F(MessageStoreTest, IncomingMessagesReachOnlyReadyWindowsAndMoveTheLastMessageId) {
  // A SENDING message with no window: the channel's last message id stays unset.
  auto pending = messageJson(7000, ME);
  pending["state"] = MessageStates::SENDING;
  rig.store->handleIncomingMessage(kChannel, boost::json::value(pending));
  EXPECT_FALSE(rig.channels.getChannel(kChannel)->lastMessageId());
  // A sent message moves the last message id even while no window exists, yet creates none.
  rig.store->handleIncomingMessage(kChannel, boost::json::value(messageJson(50)));
  EXPECT_FALSE(window());
  EXPECT_EQ(rig.channels.getChannel(kChannel)->lastMessageId(), Snowflake(50));

  load(1, 10);
  const int before = rig.notifications;
  // With a ready window the message is appended and one change is announced.
  rig.store->handleIncomingMessage(kChannel, boost::json::value(messageJson(51)));
  EXPECT_EQ(window()->last()->id(), Snowflake(51));
  EXPECT_EQ(rig.notifications, before + 1);
  EXPECT_EQ(rig.channels.getChannel(kChannel)->lastMessageId(), Snowflake(51));
}

TEST_F(MessageStoreTest, ThePendingCopyIsReplacedByTheServicesOneWithoutBecomingTheLastMessage) {
  load(1, 10);
  auto pending = messageJson(7000, ME);
  pending["state"] = MessageStates::SENDING;
  pending["nonce"] = "7000";
  rig.store->handleIncomingMessage(kChannel, boost::json::value(pending));
  EXPECT_FALSE(rig.channels.getChannel(kChannel)->lastMessageId());
  // The service's message 11 by author 3 goes after the pending one and becomes the last message
  // id.
  rig.store->handleIncomingMessage(kChannel, boost::json::value(messageJson(11, 3)));
  EXPECT_EQ(rig.channels.getChannel(kChannel)->lastMessageId(), Snowflake(11));

  rig.store->handleSendFailed(kChannel, Snowflake(7000));
  EXPECT_TRUE(window()->get(Snowflake(7000))->hasFailed());
  rig.store->handleSendRetry(kChannel, Snowflake(7000));
  EXPECT_TRUE(window()->get(Snowflake(7000))->isSending());

  auto service = messageJson(12, ME);
  service["nonce"] = "7000";
  // The service copy with the pending nonce replaces 7000 in place: the window is 1..10, 7000, 11,
  // so 12 lands at index 10 and 11 stays last.
  rig.store->handleIncomingMessage(kChannel, boost::json::value(service));
  EXPECT_FALSE(window()->has(Snowflake(7000)));
  EXPECT_EQ(window()->indexOf(Snowflake(12)), 10);
  EXPECT_EQ(window()->last()->id(), Snowflake(11));
  EXPECT_TRUE(window()->get(Snowflake(12))->isSent());
  // 12 is ME's, so it is the last editable message.
  EXPECT_EQ(rig.store->getLastEditableMessage(kChannel)->id(), Snowflake(12));
}

TEST_F(MessageStoreTest, UpdatesApplyWhereverTheMessageIsAndConfirmAnEdit) {
  load(1, 10);
  auto editing = messageJson(5, 2);
  editing["state"] = MessageStates::EDITING;
  // An update in EDITING state marks the message as being edited; the next plain update confirms
  // it as sent with the new content.
  rig.store->handleMessageUpdate(editing);
  ASSERT_TRUE(window()->get(Snowflake(5))->isEditing());

  auto confirmed = messageJson(5, 2, "new text");
  rig.store->handleMessageUpdate(confirmed);
  EXPECT_TRUE(window()->get(Snowflake(5))->isSent());
  EXPECT_EQ(window()->get(Snowflake(5))->content(), "new text");

  // Held in a buffer.
  rig.store->cache().save(window()->truncateBottom(4));
  rig.store->handleMessageUpdate(messageJson(8, 2, "buffered"));
  EXPECT_EQ(window()->get(Snowflake(8), true)->content(), "buffered");

  // Unknown messages and malformed updates change nothing.
  const int before = rig.notifications;
  rig.store->handleMessageUpdate(messageJson(99, 2, "x"));
  auto broken = messageJson(6, 2);
  broken["content"] = 17;
  rig.store->handleMessageUpdate(broken);
  EXPECT_EQ(rig.notifications, before);
  EXPECT_EQ(window()->get(Snowflake(6), true)->content(), "m6");
}

TEST_F(MessageStoreTest, DeletesRemoveFromWindowAndBuffers) {
  load(1, 10);
  rig.store->handleMessageReveal(kChannel, Snowflake(4));
  // Trace: window 1..6, after buffer 7..10; deleting 4 leaves 1,2,3,5,6 and moves the revealed id
  // to 5; the bulk delete leaves 2,3,5,6 and 7,8,10.
  rig.store->cache().save(window()->truncateBottom(6));
  rig.store->handleMessageDelete(kChannel, Snowflake(4));
  EXPECT_EQ(window()->revealedMessageId(), Snowflake(5));
  rig.store->handleMessageDeleteBulk(kChannel, {Snowflake(1), Snowflake(9)});
  EXPECT_FALSE(window()->has(Snowflake(1)));
  EXPECT_FALSE(window()->has(Snowflake(9)));
  EXPECT_EQ(window()->length(), 4u);
  EXPECT_EQ(window()->afterBuffer().size(), 3u);
}

TEST_F(MessageStoreTest, ReactionsCountTheCurrentUserAndIgnoreOthersOptimisticOnes) {
  load(1, 3);
  ReactionEmoji thumbs;
  thumbs.name = "👍";
  // The current user's add with the last flag set counts and sets me.
  rig.store->handleReaction("MESSAGE_REACTION_ADD", kChannel, Snowflake(2), Snowflake(ME), thumbs,
                            true);
  rig.store->handleReaction("MESSAGE_REACTION_ADD", kChannel, Snowflake(2), Snowflake(3), thumbs);
  // Another user's add with the flag set is not counted, so the count is 2, from ME and user 3.
  rig.store->handleReaction("MESSAGE_REACTION_ADD", kChannel, Snowflake(2), Snowflake(4), thumbs,
                            true);
  const auto* reaction = window()->get(Snowflake(2))->getReaction(thumbs);
  ASSERT_TRUE(reaction);
  EXPECT_EQ(reaction->count, 2);
  EXPECT_EQ(reaction->me, true);

  ReactionEmoji custom;
  custom.id = Snowflake(77);
  custom.name = "party";
  rig.store->handleReaction("MESSAGE_REACTION_ADD", kChannel, Snowflake(2), Snowflake(3), custom);
  // Removing one emoji leaves the other emoji's reaction.
  rig.store->handleRemoveReactionEmoji(kChannel, Snowflake(2), thumbs);
  EXPECT_FALSE(window()->get(Snowflake(2))->getReaction(thumbs));
  EXPECT_TRUE(window()->get(Snowflake(2))->getReaction(custom));
  rig.store->handleRemoveAllReactions(kChannel, Snowflake(2));
  EXPECT_TRUE(window()->get(Snowflake(2))->reactions().empty());
}

TEST_F(MessageStoreTest, AuthorAndBlockChangesRebuildTheWindowsAndDropTheirBuffers) {
  load(1, 10);
  // Leaves 8 messages in the window and sets the rest aside; the author change below drops the
  // before buffer.
  rig.store->cache().save(window()->truncateTop(8));
  rig.users.handleUserUpdate(test::authorJson(2));  // the author as the store has it now
  auto renamed = test::authorJson(2);
  renamed["global_name"] = "Renamed";
  rig.users.handleUserUpdate(renamed);
  // After this call the first message's author is the same record the user store now holds.
  rig.store->handleUserUpdate(Snowflake(2));
  EXPECT_EQ(window()->first()->author(), rig.users.getUser(Snowflake(2)));
  EXPECT_TRUE(window()->beforeBuffer().empty());
  EXPECT_EQ(window()->length(), 8u);

  rig.relationships.updateRelationship(
      boost::json::object{{"id", "2"}, {"type", 2}, {"user", test::authorJson(2)}});
  // Each relationship change is followed by this call, which recomputes the blocked flag on author
  // 2's messages.
  rig.store->handleRelationshipUpdate();
  EXPECT_TRUE(window()->first()->blocked());
  rig.relationships.removeRelationship(Snowflake(2));
  rig.store->handleRelationshipUpdate();
  EXPECT_FALSE(window()->first()->blocked());
}

TEST_F(MessageStoreTest, ChannelSelectJumpsLaterWhenDisconnectedAndTrimsAReadyWindowAtTheBottom) {
  rig.connected = false;
  // Disconnected: the jump to message 5 is kept as pending instead of loaded.
  rig.store->handleChannelSelect("900", kChannel, Snowflake(5));
  ASSERT_TRUE(rig.store->pendingMessageJump());
  EXPECT_EQ(rig.store->pendingMessageJump()->messageId, Snowflake(5));

  rig.connected = true;
  load(1, 50);
  // At the bottom (the rig's default), selecting the ready window 1..50 trims it to the newest 30,
  // 21..50.
  rig.store->handleChannelSelect("900", kChannel);
  EXPECT_EQ(window()->length(), 30u);
  EXPECT_EQ(window()->first()->id(), Snowflake(21));

  // A DM starts its first page; a channel of an unknown guild does not.
  rig.store->handleChannelSelect("@me", Snowflake(600));
  EXPECT_TRUE(window(Snowflake(600))->loadingMore());
  rig.channels.setChannel(channelJson(700, ChannelTypes::GUILD_TEXT, 901));
  rig.store->handleChannelSelect("901", Snowflake(700));
  EXPECT_FALSE(window(Snowflake(700))->loadingMore());
}

TEST_F(MessageStoreTest, ReadyKeepsOnlyTheCurrentWindowAndReloadsIt) {
  load(1, 10);
  load(1, 10, Snowflake(600));
  rig.current = kChannel;
  // Open with kChannel current: the DM window 600 is dropped and its scroll cleared; the current
  // window is reloaded, loading and not ready, with no bottom scroll stored.
  rig.store->handleConnectionOpen();
  EXPECT_FALSE(window(Snowflake(600)));
  EXPECT_EQ(rig.clearedScroll, std::vector<Snowflake>{Snowflake(600)});
  ASSERT_TRUE(window());
  EXPECT_TRUE(window()->loadingMore());
  EXPECT_FALSE(window()->ready());
  EXPECT_TRUE(rig.forcedBottom.empty());

  // A guild gone unavailable takes the current window; the next READY reloads it at the bottom.
  rig.store->handleGuildUnavailable(Snowflake(900), true);
  EXPECT_FALSE(window());
  EXPECT_TRUE(rig.store->pendingFullHydration());
  rig.store->handleConnectionOpen();
  EXPECT_FALSE(rig.store->pendingFullHydration());
  EXPECT_EQ(rig.forcedBottom, std::vector<Snowflake>{kChannel});
  EXPECT_TRUE(window()->loadingMore());
}

TEST_F(MessageStoreTest, ReadyCarriesOutAJumpRequestedWhileDisconnected) {
  rig.connected = false;
  rig.current = kChannel;
  rig.store->handleChannelSelect("900", kChannel, Snowflake(5));
  rig.connected = true;
  // Open consumes the jump pending since the disconnected select.
  rig.store->handleConnectionOpen();
  EXPECT_FALSE(rig.store->pendingMessageJump());
  // The jump's load is on its way (the loop runs it).
  rig.context.poll();
  EXPECT_TRUE(window()->loadingMore());
  EXPECT_EQ(window()->jumpTargetId(), Snowflake(5));
}

TEST_F(MessageStoreTest, ConnectionEventsAndCleanup) {
  load(1, 10);
  load(1, 10, Snowflake(600));
  // A window saved as not ready and loading: resume makes it ready again, and closing the
  // connection clears loading.
  rig.store->cache().save(window()->withReady(false).withLoadingMore(true));
  rig.store->handleResumed();
  EXPECT_TRUE(window()->ready());
  rig.store->handleConnectionClosed();
  EXPECT_FALSE(window()->loadingMore());

  // Once 600 is deleted from the channel store, cleanup drops its window and keeps kChannel's.
  rig.channels.handleChannelDelete(Snowflake(600));
  rig.store->handleCleanup();
  EXPECT_FALSE(window(Snowflake(600)));
  EXPECT_TRUE(window());

  // Invalidating the session empties the whole cache.
  rig.store->handleSessionInvalidated();
  EXPECT_EQ(rig.store->cache().size(), 0u);
}

TEST_F(MessageStoreTest, AChannelBehindTheAgreementGateLoadsNothing) {
  load(1, 3);
  // Gives the window loading and error flags for the gated load to clear.
  rig.store->cache().save(window()->withLoadingMore(true).withError(true));
  rig.nsfwGated = true;
  testing::Started<std::vector<MessageRecordPtr>> fetch(
      rig.context, rig.store->fetchMessages(kChannel, std::nullopt, std::nullopt, 30));
  testing::runUntil(rig.context, nullptr, [&] { return fetch.done(); });
  EXPECT_TRUE(fetch.get().empty());
  EXPECT_EQ(rig.store->requestCount(), 0u);
  EXPECT_FALSE(window()->loadingMore());
  EXPECT_FALSE(window()->error());
  EXPECT_EQ(window()->length(), 3u);
}

TEST_F(MessageStoreTest, TheSelectedGuildsCreationLoadsItsSelectedChannel) {
  rig.selectedGuild = "900";
  rig.selectedChannel = kChannel;
  // Only the created guild equal to the selected one, 900, starts loading its selected channel.
  rig.store->handleGuildCreate(Snowflake(901));
  EXPECT_FALSE(window());
  rig.store->handleGuildCreate(Snowflake(900));
  ASSERT_TRUE(window());
  EXPECT_TRUE(window()->loadingMore());
}

TEST_F(MessageStoreTest, MalformedMessagesAreIgnored) {
  load(1, 3);
  const int before = rig.notifications;
  // An object with only an id and a bare string are both ignored: no change and no notification.
  rig.store->handleIncomingMessage(kChannel, boost::json::value(boost::json::object{{"id", "9"}}));
  rig.store->handleIncomingMessage(kChannel, boost::json::value("not a message"));
  EXPECT_EQ(window()->length(), 3u);
  EXPECT_EQ(rig.notifications, before);
}

}  // namespace
}  // namespace nerix
