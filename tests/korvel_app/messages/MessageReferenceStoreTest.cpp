// The parents of replies: carried with their replies, deleted, dropped with their last reply or
// their channel; the windows' copies first.
#include <gtest/gtest.h>

#include "MessageStoreRig.hpp"
#include "constants/ChannelTypes.hpp"
#include "stores/MessageReferenceStore.hpp"

namespace nerix {
namespace {

using State = MessageReferenceStore::State;

// A channel the rig's channel store never registers, so parents in it sit in a channel the client
// does not know.
constexpr std::uint64_t OTHER_CHANNEL = 600;

// gated answers isBehindNsfwGate the same way for every channel and is flipped by a test.
class ReferenceEnvironment final : public MessageReferenceStore::Environment {
 public:
  bool isBehindNsfwGate(const ChannelRecord&) const override { return gated; }
  bool gated = false;
};

// A reply `id` in CHANNEL to `parent` (in `parentChannel`), carrying the parent or not.
boost::json::object replyJson(std::uint64_t id, std::uint64_t parent, bool carriesParent,
                              std::uint64_t parentChannel = test::CHANNEL, int type = 0) {
  // Type 19 marks the message as a reply; the reference's own type defaults to 0, and a test shows
  // that 1 is not treated as a reply.
  auto reply = test::messageJson(id, 2, "reply " + std::to_string(id));
  reply["type"] = 19;
  reply["message_reference"] = boost::json::object{{"message_id", std::to_string(parent)},
                                                   {"channel_id", std::to_string(parentChannel)},
                                                   {"type", type}};
  if (carriesParent) {
    // The carried parent is a full message by user 3 in parentChannel, with content "parent <id>".
    reply["referenced_message"] =
        test::messageJson(parent, 3, "parent " + std::to_string(parent), parentChannel);
  }
  return reply;
}

class MessageReferenceStoreTest : public ::testing::Test {
 protected:
  MessageReferenceStoreTest() {
    rig.channels.setChannel(boost::json::object{{"id", std::to_string(test::CHANNEL)},
                                                {"type", ChannelTypes::GUILD_TEXT},
                                                {"guild_id", "100"}});
    // The handle is kept as a member so notifications count for the whole test.
    subscription = references.subscribe([this] { ++notifications; });
  }

  // Reply::fromJson reads the reply's parent pointer and, when readable, the parent it carries.
  MessageReferenceStore::Reply reply(const boost::json::object& payload) {
    return MessageReferenceStore::Reply::fromJson(payload, rig.users.recordContext());
  }
  MessageRecordPtr record(const boost::json::object& payload) {
    return std::make_shared<const MessageRecord>(
        MessageRecord::fromJson(payload, rig.users.recordContext()));
  }
  State state(std::uint64_t parent, std::uint64_t channel = test::CHANNEL) {
    return references.getMessageReference(Snowflake(channel), Snowflake(parent)).state;
  }
  std::size_t count(std::uint64_t parent, std::uint64_t channel = test::CHANNEL) {
    return references.referenceCount(Snowflake(channel), Snowflake(parent));
  }

  test::MessageStoreRig rig;
  ReferenceEnvironment environment;
  MessageReferenceStore references{
      *rig.store, rig.channels, rig.users, rig.http, rig.context.get_executor(), environment};
  ChangeNotifier::Subscription subscription;
  int notifications = 0;
};

TEST_F(MessageReferenceStoreTest, AParentThatCameWithItsReplyIsLoaded) {
  EXPECT_EQ(state(10), State::NOT_LOADED);
  // A parent carried by its reply is cached at once as LOADED, with a reference count of one.
  references.handleMessageCreate(reply(replyJson(20, 10, true)));
  const auto loaded = references.getMessageReference(Snowflake(test::CHANNEL), Snowflake(10));
  EXPECT_EQ(loaded.state, State::LOADED);
  ASSERT_TRUE(loaded.message);
  EXPECT_EQ(loaded.message->content(), "parent 10");
  EXPECT_EQ(count(10), 1u);
  references.handleMessageCreate(reply(replyJson(21, 10, true)));
  EXPECT_EQ(count(10), 2u);
  // One notification per reply that carried the parent.
  EXPECT_EQ(notifications, 2);
  // A reply without its parent says nothing yet.
  references.handleMessageCreate(reply(replyJson(22, 11, false)));
  EXPECT_EQ(state(11), State::NOT_LOADED);
  EXPECT_EQ(notifications, 2);
}

TEST_F(MessageReferenceStoreTest, ADeletedParentIsDeleted) {
  references.handleMessageCreate(reply(replyJson(20, 10, true)));
  // Deleting the parent itself marks it DELETED, drops the cached copy and clears its count.
  references.handleMessageDelete(Snowflake(test::CHANNEL), Snowflake(10));
  EXPECT_EQ(state(10), State::DELETED);
  EXPECT_FALSE(references.getMessage(Snowflake(test::CHANNEL), Snowflake(10)));
  EXPECT_FALSE(references.isCached(Snowflake(test::CHANNEL), Snowflake(10)));
  EXPECT_EQ(count(10), 0u);
  // A parent known deleted is not cached again by a later reply.
  references.handleMessageCreate(reply(replyJson(21, 10, true)));
  EXPECT_EQ(state(10), State::DELETED);
}

TEST_F(MessageReferenceStoreTest, TheLastReplyGoingTakesTheParentsCopy) {
  references.handleMessageCreate(reply(replyJson(20, 10, true)));
  references.handleMessageCreate(reply(replyJson(21, 10, true)));
  // Each deleted reply lowers the parent's count; 99 in the bulk delete is no known reply and
  // changes nothing.
  references.handleMessageDelete(Snowflake(test::CHANNEL), Snowflake(20));
  EXPECT_EQ(state(10), State::LOADED);
  references.handleMessageDeleteBulk(Snowflake(test::CHANNEL), {Snowflake(21), Snowflake(99)});
  // With no replies left, the copy is dropped and the state returns to NOT_LOADED, not DELETED.
  EXPECT_EQ(state(10), State::NOT_LOADED);
  EXPECT_EQ(count(10), 0u);
}

TEST_F(MessageReferenceStoreTest, AnEditThatPointsElsewhereDropsTheOldReference) {
  references.handleMessageCreate(reply(replyJson(20, 10, true)));
  // The edit moves reply 20's reference from parent 10 to parent 11.
  references.handleMessageUpdate(reply(replyJson(20, 11, true)));
  EXPECT_EQ(state(10), State::NOT_LOADED);
  EXPECT_EQ(state(11), State::LOADED);
  // An update that does not mention the reference leaves it.
  auto partial = test::messageJson(20, 2, "edited");
  references.handleMessageUpdate(reply(partial));
  EXPECT_EQ(state(11), State::LOADED);
  // One that says it points nowhere removes it.
  partial["message_reference"] = nullptr;
  references.handleMessageUpdate(reply(partial));
  EXPECT_EQ(state(11), State::NOT_LOADED);
}

TEST_F(MessageReferenceStoreTest, ADeletedChannelTakesItsParentsAndTheRepliesIntoIt) {
  references.handleMessageCreate(reply(replyJson(20, 10, true, OTHER_CHANNEL)));
  references.handleMessageCreate(reply(replyJson(21, 11, true)));
  // Parent 12 in OTHER_CHANNEL is marked DELETED before the channel goes; deleting the channel
  // forgets that mark too, leaving NOT_LOADED.
  references.handleMessageDelete(Snowflake(OTHER_CHANNEL), Snowflake(12));
  references.handleChannelDelete(Snowflake(OTHER_CHANNEL));
  EXPECT_EQ(state(10, OTHER_CHANNEL), State::NOT_LOADED);
  EXPECT_EQ(state(12, OTHER_CHANNEL), State::NOT_LOADED);
  EXPECT_EQ(count(10, OTHER_CHANNEL), 0u);
  // CHANNEL's parent is untouched by deleting the other channel.
  EXPECT_EQ(state(11), State::LOADED);
}

TEST_F(MessageReferenceStoreTest, OnlyRepliesHaveParents) {
  // A forward carries its own copy; a reference of another type is no reply.
  references.handleMessageCreate(reply(replyJson(20, 10, true, test::CHANNEL, 1)));
  EXPECT_EQ(state(10), State::NOT_LOADED);
  // A parent that cannot be read counts as not carried.
  auto broken = replyJson(21, 11, true);
  // The carried parent's id "x" cannot be parsed, so the parent pointer is read but no referenced
  // message is.
  broken["referenced_message"] = boost::json::object{{"id", "x"}};
  const auto read = reply(broken);
  ASSERT_TRUE(read.parent);
  EXPECT_EQ(read.parent->messageId, Snowflake(11));
  EXPECT_FALSE(read.referencedMessage);
}

// The parent sits in the message store's window, so getMessage answers from there and the state is
// LOADED without any cache entry.
TEST_F(MessageReferenceStoreTest, TheWindowsCopyComesFirstAndNeedsNoFetch) {
  ChannelMessages::LoadResult page;
  page.newMessages = {record(test::messageJson(10, 3, "in the window"))};
  rig.store->handleLoadMessagesSuccess(Snowflake(test::CHANNEL), page);
  EXPECT_EQ(references.getMessage(Snowflake(test::CHANNEL), Snowflake(10))->content(),
            "in the window");
  EXPECT_EQ(state(10), State::LOADED);
  // A loaded reply to it is not counted and nothing is fetched.
  references.handleMessagesFetchSuccess(Snowflake(test::CHANNEL),
                                        {record(replyJson(20, 10, false))});
  EXPECT_EQ(count(10), 0u);
  EXPECT_EQ(references.runningFetches(), 0u);
  // Replies of a page that carry their parents cache them.
  references.handleMessagesFetchSuccess(Snowflake(test::CHANNEL),
                                        {record(replyJson(21, 11, true))});
  EXPECT_TRUE(references.isCached(Snowflake(test::CHANNEL), Snowflake(11)));
}

TEST_F(MessageReferenceStoreTest, ParentsOfUnknownOrGatedChannelsAreNotFetched) {
  // With the gate on, CHANNEL's parent is not fetched; OTHER_CHANNEL's parent is not fetched
  // either, since that channel is unknown.
  environment.gated = true;
  references.handleMessagesFetchSuccess(
      Snowflake(test::CHANNEL),
      {record(replyJson(20, 10, false)), record(replyJson(21, 11, false, OTHER_CHANNEL))});
  EXPECT_EQ(references.runningFetches(), 0u);
  // They are still counted as references.
  EXPECT_EQ(count(10), 1u);
  EXPECT_EQ(state(10), State::NOT_LOADED);
}

}  // namespace
}  // namespace nerix
