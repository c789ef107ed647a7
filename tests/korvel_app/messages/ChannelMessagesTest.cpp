// Channel message windows: buffers, trimming, merging, loads, jumps and record reuse.
#include <gtest/gtest.h>

#include <ostream>

#include "MessageJson.hpp"
#include "constants/JumpTypes.hpp"
#include "lib/ChannelMessages.hpp"
#include "lib/MessageBuffer.hpp"

namespace nerix {
namespace {

using test::ids;
using test::message;
using test::messages;
using test::newestFirst;
using test::readyWindow;

// Inclusive on both ends: range(8, 10) is {8, 9, 10}, and first > last gives an empty vector.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
  std::vector<std::uint64_t> out;
  for (auto id = first; id <= last; ++id) out.push_back(id);
  return out;
}

// Buffer insertion: capacity 150, the batch joins on the window's side and the far end goes.
struct BufferCase {
  const char* name;
  // True for a buffer holding messages older than the window, false for newer ones; it decides
  // which end of the buffer gets dropped.
  bool olderSide;
  std::uint64_t bufferCount;  // buffer holds 1..bufferCount (older side) or 1001.. (newer side)
  // Boundary flag passed with the buffer's own fill; batchBoundary is the flag passed with the
  // second fill.
  bool bufferBoundary;
  std::uint64_t batchCount;
  bool batchBoundary;
  std::uint64_t expectFirst;
  std::uint64_t expectLast;
  std::size_t expectSize;
  bool expectBoundary;
};
void PrintTo(const BufferCase& c, std::ostream* os) {
  *os << c.name;
}

class BufferTable : public ::testing::TestWithParam<BufferCase> {};

TEST_P(BufferTable, CacheKeepsTheMessagesNearestTheWindow) {
  const auto& c = GetParam();
  MessageBuffer buffer(c.olderSide);
  // Older side: the buffer holds 1..n and the batch is newer (1001..); newer side: the buffer
  // holds 1001.. and the batch is older (1..).
  if (c.bufferCount > 0) {
    // Fills the buffer first, skipped when bufferCount is 0 so that the batch lands in an empty
    // buffer.
    buffer.cache(c.olderSide ? messages(1, c.bufferCount) : messages(1001, 1000 + c.bufferCount),
                 c.bufferBoundary);
  }
  // The batch is always on the window's side of what the buffer holds, so it joins at the end the
  // window sees.
  buffer.cache(c.olderSide ? messages(1001, 1000 + c.batchCount) : messages(1, c.batchCount),
               c.batchBoundary);
  ASSERT_EQ(buffer.size(), c.expectSize);
  EXPECT_EQ(buffer.items().front()->id().value(), c.expectFirst);
  EXPECT_EQ(buffer.items().back()->id().value(), c.expectLast);
  EXPECT_EQ(buffer.reachedBoundary(), c.expectBoundary);
}

// Traced: 145 + 10 = 155 older messages drop the oldest 5, leaving 6..1010 and losing the
// boundary; 20 + 160 keeps only the batch's newest 150, 1011..1160; on the newer side the same
// overflow drops 1141..1145 and a huge batch keeps 1..150. An empty buffer takes the batch's flag,
// and a filled one keeps its own.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferTable,
    ::testing::Values(
        BufferCase{"OlderEmptyTakesTheBatchBoundary", true, 0, false, 10, true, 1001, 1010, 10,
                   true},
        BufferCase{"OlderFilledKeepsItsBoundary", true, 10, true, 10, false, 1, 1010, 20, true},
        BufferCase{"OlderExactlyFull", true, 140, true, 10, false, 1, 1010, 150, true},
        BufferCase{"OlderOverflowDropsTheOldest", true, 145, true, 10, false, 6, 1010, 150, false},
        BufferCase{"OlderHugeBatchKeepsItsNewest", true, 20, true, 160, false, 1011, 1160, 150,
                   false},
        BufferCase{"NewerEmptyTakesTheBatchBoundary", false, 0, false, 10, true, 1, 10, 10, true},
        BufferCase{"NewerOverflowDropsTheNewest", false, 145, true, 10, false, 1, 1140, 150, false},
        BufferCase{"NewerHugeBatchKeepsItsOldest", false, 20, true, 160, false, 1, 150, 150,
                   false}),
    test::CaseName());

// take removes from the window's end of the buffer but returns oldest first: the older buffer
// gives 8..10, the newer gives 1..3, and asking for 50 when 7 are left returns those 7.
TEST(MessageBufferTest, TakeRemovesTheMessagesNearestTheWindowOldestFirst) {
  MessageBuffer older(true);
  older.cache(messages(1, 10));
  EXPECT_EQ(ids(older.take(3)), range(8, 10));
  EXPECT_FALSE(older.has(Snowflake(9)));
  MessageBuffer newer(false);
  newer.cache(messages(1, 10));
  EXPECT_EQ(ids(newer.take(3)), range(1, 3));
  EXPECT_EQ(ids(newer.take(50)), range(4, 10));
  EXPECT_TRUE(newer.empty());
}

// Trimming of the window into its buffers.
struct TrimCase {
  const char* name;
  std::uint64_t windowSize;
  // Top and Bottom cut the window to keep messages; AfterOlder and AfterNewer apply the trim used
  // after a load, which ignores keep.
  enum { Top, Bottom, AfterOlder, AfterNewer } op;
  std::size_t keep;
  std::vector<std::uint64_t> expectWindowEnds;  // first, last
  std::size_t expectBefore;
  std::size_t expectAfter;
  bool expectMoreBefore;
  bool expectMoreAfter;
};
void PrintTo(const TrimCase& c, std::ostream* os) {
  *os << c.name;
}

class TrimTable : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTable, SurplusMovesIntoTheBufferOnItsSide) {
  const auto& c = GetParam();
  const auto window = readyWindow(1, c.windowSize, false);
  ChannelMessages trimmed = window;
  switch (c.op) {
    case TrimCase::Top:
      trimmed = window.truncateTop(c.keep);
      break;
    case TrimCase::Bottom:
      trimmed = window.truncateBottom(c.keep);
      break;
    case TrimCase::AfterOlder:
      trimmed = window.truncate(true, false);
      break;
    case TrimCase::AfterNewer:
      trimmed = window.truncate(false, true);
      break;
  }
  EXPECT_EQ(trimmed.first()->id().value(), c.expectWindowEnds[0]);
  EXPECT_EQ(trimmed.last()->id().value(), c.expectWindowEnds[1]);
  EXPECT_EQ(trimmed.beforeBuffer().size(), c.expectBefore);
  EXPECT_EQ(trimmed.afterBuffer().size(), c.expectAfter);
  EXPECT_EQ(trimmed.hasMoreBefore(), c.expectMoreBefore);
  EXPECT_EQ(trimmed.hasMoreAfter(), c.expectMoreAfter);
  // Every trim bumps the version by exactly one, including the cases where nothing moves.
  EXPECT_EQ(trimmed.version(), window.version() + 1);
  // The window began at the channel's first message: the before buffer now reaches it.
  if (c.expectBefore > 0) {
    EXPECT_TRUE(trimmed.beforeBuffer().reachedBoundary());
  }
  if (c.expectAfter > 0) {
    EXPECT_TRUE(trimmed.afterBuffer().reachedBoundary());
  }
}

// Traces: Top keeps the newest 60 of 100 and moves 1..40 into the before buffer; Bottom keeps
// 1..60 and moves 61..100 into the after buffer; 130 is over the 120 bound, so AfterOlder keeps
// the oldest 60 and AfterNewer the newest 60, with 70 going to the other side; exactly 120 is not
// over the bound.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimTable,
    ::testing::Values(
        TrimCase{"TopCutsTheOldest", 100, TrimCase::Top, 60, {41, 100}, 40, 0, true, false},
        TrimCase{"TopWithinKeep", 50, TrimCase::Top, 60, {1, 50}, 0, 0, false, false},
        TrimCase{"BottomCutsTheNewest", 100, TrimCase::Bottom, 60, {1, 60}, 0, 40, false, true},
        TrimCase{
            "AfterOlderLoadBeyond120", 130, TrimCase::AfterOlder, 0, {1, 60}, 0, 70, false, true},
        TrimCase{
            "AfterNewerLoadBeyond120", 130, TrimCase::AfterNewer, 0, {71, 130}, 70, 0, true, false},
        TrimCase{"NothingAt120", 120, TrimCase::AfterOlder, 0, {1, 120}, 0, 0, false, false}),
    test::CaseName());

// A new message arriving in a window.
struct ReceiveCase {
  const char* name;
  std::uint64_t windowSize;  // window 1..windowSize; the message is windowSize + 1
  bool atBottom;
  bool readingHistory;  // hasMoreAfter set
  std::size_t expectLength;
  std::size_t expectAfter;
  std::size_t expectBefore;
  bool expectMoreAfter;
  bool expectPresent;
};
void PrintTo(const ReceiveCase& c, std::ostream* os) {
  *os << c.name;
}

class ReceiveTable : public ::testing::TestWithParam<ReceiveCase> {};

TEST_P(ReceiveTable, TheWindowGrowsOrIsCutBack) {
  const auto& c = GetParam();
  auto window = readyWindow(1, c.windowSize, false);
  if (c.readingHistory) window = window.truncateBottom(c.windowSize - 5);
  // The last argument, 60, is how many messages the window keeps when it is cut back.
  const auto next = window.receiveMessage(message(1000), c.atBottom, 60);
  EXPECT_EQ(next.length(), c.expectLength);
  EXPECT_EQ(next.afterBuffer().size(), c.expectAfter);
  EXPECT_EQ(next.beforeBuffer().size(), c.expectBefore);
  EXPECT_EQ(next.hasMoreAfter(), c.expectMoreAfter);
  EXPECT_EQ(next.hasPresent(), c.expectPresent);
  // has also searches the buffers, so while reading history the new message must be absent from
  // them as well.
  EXPECT_EQ(next.has(Snowflake(1000)), !c.readingHistory);
}

// Traces: at the bottom 60 + 1 keeps the newest 60 and puts 1 in the before buffer, while 10 + 1
// just grows; reading history, 40 cut to 35 leaves 5 in the after buffer and the new message is
// added nowhere.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReceiveTable,
    ::testing::Values(
        // At the bottom the window keeps the newest 60.
        ReceiveCase{"AtBottomTrimsTheTop", 60, true, false, 60, 0, 1, false, true},
        ReceiveCase{"AtBottomSmallWindowGrows", 10, true, false, 11, 0, 0, false, true},
        // Scrolled up: 121 + 1 keeps the oldest 60 and moves 62 below.
        ReceiveCase{"ScrolledUp121", 121, false, false, 60, 62, 0, true, true},
        // The bound is counted after the merge: 120 + 1 is over it.
        ReceiveCase{"ScrolledUp120", 120, false, false, 60, 61, 0, true, true},
        ReceiveCase{"ScrolledUp119", 119, false, false, 120, 0, 0, false, true},
        // Reading history: the message isn't shown and the present is no longer at hand.
        ReceiveCase{"ReadingHistory", 40, true, true, 35, 5, 0, true, false}),
    test::CaseName());

// The new message joins the far end of the after buffer, so 61..121 are followed by 1000.
TEST(ChannelMessagesTest, ScrolledUp121KeepsTheOldest60) {
  const auto next = readyWindow(1, 121, false).receiveMessage(message(1000), false, 60);
  EXPECT_EQ(ids(next.toArray()), range(1, 60));
  auto expectedAfter = range(61, 121);
  expectedAfter.push_back(1000);
  EXPECT_EQ(ids(next.afterBuffer().items()), expectedAfter);
}

// The service's copy of a pending message, by nonce.
struct NonceCase {
  const char* name;
  bool pendingInBuffer;
  std::uint64_t serviceAuthor;
  bool expectReplaced;
};
void PrintTo(const NonceCase& c, std::ostream* os) {
  *os << c.name;
}

class NonceTable : public ::testing::TestWithParam<NonceCase> {};

TEST_P(NonceTable, ReplacesThePendingCopyOfTheSameAuthorInPlace) {
  const auto& c = GetParam();
  // The pending copy uses the nonce as its id; the service copy, id 6000, carries the same value
  // as a string in its nonce field.
  constexpr std::uint64_t nonce = 5000;
  auto window = readyWindow(1, 10, false);
  // The pending copy's second argument, 2, is what serviceAuthor is compared with; after 11 is
  // received the window runs 1..10, 5000, 11.
  window = window.receiveMessage(message(nonce, 2), true, 60);
  window = window.receiveMessage(message(11, 3), true, 60);
  if (c.pendingInBuffer) window = window.truncateBottom(10);  // pending and 11 go below
  auto payload = test::messageJson(6000, c.serviceAuthor);
  payload["nonce"] = std::to_string(nonce);
  const auto service = std::make_shared<const MessageRecord>(MessageRecord::fromJson(payload, {}));
  const auto next = window.receiveMessage(service, true, 60);
  EXPECT_EQ(next.has(Snowflake(nonce)), !c.expectReplaced);
  if (!c.expectReplaced) {
    EXPECT_TRUE(next.has(Snowflake(6000)));
    return;
  }
  if (c.pendingInBuffer) {
    // Replaced in place inside the buffer: 6000 takes the pending copy's position ahead of 11.
    EXPECT_EQ(ids(next.afterBuffer().items()), (std::vector<std::uint64_t>{6000, 11}));
  } else {
    // Index 10 is where 5000 stood, and the length stays 12 because nothing was added.
    EXPECT_EQ(next.indexOf(Snowflake(6000)), 10);
    EXPECT_EQ(next.length(), 12u);
  }
  // The stored pointer is the service record itself, whether it sits in the buffer or in the
  // window.
  EXPECT_EQ(next.get(Snowflake(6000), true), service);
}

INSTANTIATE_TEST_SUITE_P(Cases, NonceTable,
                         ::testing::Values(NonceCase{"InWindow", false, 2, true},
                                           NonceCase{"InAfterBuffer", true, 2, true},
                                           NonceCase{"OtherAuthorIsANewMessage", false, 3, false}),
                         test::CaseName());

// When the service copy has already been merged, receiving it again by nonce drops the pending
// 5000 rather than adding a second 6000.
TEST(ChannelMessagesTest, ANonceMatchWhoseServiceCopyArrivedAlreadyLeavesOneCopy) {
  auto window = readyWindow(1, 5, false).receiveMessage(message(5000, 2), true, 60);
  window = window.mergeInto({message(6000, 2)});
  auto payload = test::messageJson(6000, 2);
  payload["nonce"] = "5000";
  const auto next = window.receiveMessage(
      std::make_shared<const MessageRecord>(MessageRecord::fromJson(payload, {})), true, 60);
  EXPECT_EQ(ids(next.toArray()), (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6000}));
}

// Completing loads.
struct LoadCase {
  const char* name;
  bool windowReady;
  bool isBefore;
  bool isAfter;
  bool jump;
  std::vector<std::uint64_t> expectEnds;
  std::size_t expectBefore;
  std::size_t expectAfter;
  bool expectMoreBefore;
  bool expectMoreAfter;
};
void PrintTo(const LoadCase& c, std::ostream* os) {
  *os << c.name;
}

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, PagesMergeOnTheirSideOrReplaceTheWindow) {
  const auto& c = GetParam();
  // Window 101..200 (ready or not), page of 30: older 71..100, newer 201..230, else 500..529.
  ChannelMessages window = readyWindow(101, 200, true);
  window = window.truncateBottom(100);  // hasMoreAfter stays false: nothing was cut
  if (!c.windowReady) window = window.withReady(false);
  ChannelMessages::LoadResult load;
  load.isBefore = c.isBefore;
  load.isAfter = c.isAfter;
  load.newMessages = newestFirst(c.isBefore  ? messages(71, 100)
                                 : c.isAfter ? messages(201, 230)
                                             : messages(500, 529));
  if (c.jump) {
    JumpRequest jump;
    // The jump target 510 lies inside the jump page 500..529.
    jump.messageId = Snowflake(510);
    jump.offset = 12;
    load.jump = jump;
  }
  load.hasMoreBefore = false;
  load.hasMoreAfter = false;
  // loadingMore and error are set first so the test can see loadComplete clear both and set ready.
  const auto done = window.withLoadingMore(true).withError(true).loadComplete(load);
  EXPECT_EQ(done.first()->id().value(), c.expectEnds[0]);
  EXPECT_EQ(done.last()->id().value(), c.expectEnds[1]);
  EXPECT_EQ(done.beforeBuffer().size(), c.expectBefore);
  EXPECT_EQ(done.afterBuffer().size(), c.expectAfter);
  EXPECT_EQ(done.hasMoreBefore(), c.expectMoreBefore);
  EXPECT_EQ(done.hasMoreAfter(), c.expectMoreAfter);
  EXPECT_TRUE(done.ready());
  EXPECT_FALSE(done.loadingMore());
  EXPECT_FALSE(done.error());
  EXPECT_EQ(done.jumped(), c.jump);
  // Only a jump advances jumpSequenceId, by one, and only a jump sets the target offset, 12 here.
  EXPECT_EQ(done.jumpSequenceId(), window.jumpSequenceId() + (c.jump ? 1 : 0));
  EXPECT_EQ(done.jumpTargetOffset(), c.jump ? 12 : 0);
}

// Traces: 100 + 30 newer gives 101..230, over 120, so the newest 60, 171..230, stay and 70 go
// before; an unready window, a page on neither side, or a jump replaces the window with the page,
// leaving both buffers empty and both flags false.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadTable,
    ::testing::Values(
        // 100 + 30 older = 130, trimmed to the oldest 60; the newer side keeps its flag, which
        // the trim set.
        LoadCase{"OlderIntoReady100", true, true, false, false, {71, 130}, 0, 70, false, true},
        LoadCase{"NewerIntoReady100", true, false, true, false, {171, 230}, 70, 0, true, false},
        LoadCase{
            "OlderIntoUnreadyReplaces", false, true, false, false, {71, 100}, 0, 0, false, false},
        LoadCase{"FirstPageReplaces", true, false, false, false, {500, 529}, 0, 0, false, false},
        LoadCase{"JumpReplaces", true, false, false, true, {500, 529}, 0, 0, false, false}),
    test::CaseName());

TEST(ChannelMessagesTest, LoadStartOfAJumpHidesTheWindowUntilThePageArrives) {
  JumpRequest jump;
  jump.messageId = Snowflake(7);
  jump.returnMessageId = Snowflake(3);
  // With a jump the window stops being ready and records target 7 and return 3; without one it
  // stays ready and is not marked as jumped.
  const auto started = readyWindow(1, 10).loadStart(jump);
  EXPECT_TRUE(started.loadingMore());
  EXPECT_FALSE(started.ready());
  EXPECT_TRUE(started.jumped());
  EXPECT_EQ(started.jumpTargetId(), Snowflake(7));
  EXPECT_EQ(started.jumpReturnTargetId(), Snowflake(3));
  const auto plain = readyWindow(1, 10).loadStart(std::nullopt);
  EXPECT_TRUE(plain.ready());
  EXPECT_FALSE(plain.jumped());
}

TEST(ChannelMessagesTest, LoadFromCacheTakesFromTheBufferAndSetsThatSidesFlag) {
  // 1..100 with the channel's start reached, cut to 61..100: 60 wait in the before buffer.
  const auto window = readyWindow(1, 100, false).truncateTop(40);
  // True for the window's first id while older messages wait in the before buffer; after the
  // second load it is false for id 1.
  ASSERT_TRUE(window.hasBeforeCached(Snowflake(61)));
  // Each load moves 30 from the before buffer into the window: 61..100 becomes 31..100, then
  // 1..100.
  const auto first = window.loadFromCache(true, 30);
  EXPECT_EQ(first.first()->id().value(), 31u);
  EXPECT_TRUE(first.hasMoreBefore());  // 30 still buffered
  const auto second = first.loadFromCache(true, 30);
  EXPECT_EQ(second.first()->id().value(), 1u);
  EXPECT_FALSE(second.hasMoreBefore());  // buffer empty and it had reached the start
  EXPECT_TRUE(second.ready());
  EXPECT_FALSE(second.hasBeforeCached(Snowflake(1)));
  // 100 messages: no trim.
  EXPECT_EQ(second.length(), 100u);
}

TEST(ChannelMessagesTest, JumpToPresentTakesTheNewestFromTheAfterBuffer) {
  // Window 1..100 cut to 1..20, 80 below reaching the present.
  const auto window = readyWindow(1, 100, false).truncateBottom(20);
  ASSERT_TRUE(window.hasMoreAfter());
  ASSERT_TRUE(window.hasPresent());
  // The newest 30 become the window, 71..100; everything older, the old window 1..20 and the
  // buffered 21..70, fills the before buffer.
  const auto present = window.jumpToPresent(30);
  EXPECT_EQ(ids(present.toArray()), range(71, 100));
  EXPECT_EQ(ids(present.beforeBuffer().items()), range(1, 70));
  EXPECT_TRUE(present.afterBuffer().empty());
  EXPECT_FALSE(present.hasMoreAfter());
  EXPECT_TRUE(present.hasMoreBefore());
  EXPECT_TRUE(present.jumped());
  EXPECT_TRUE(present.jumpedToPresent());
  // Reaching the present is a jump with no target message, so nothing flashes.
  EXPECT_FALSE(present.jumpFlash());
  EXPECT_FALSE(present.jumpTargetId());
  EXPECT_EQ(present.jumpSequenceId(), window.jumpSequenceId() + 1);
}

struct PresentCase {
  const char* name;
  std::uint64_t windowSize;  // window 1..windowSize
  std::size_t keptInWindow;  // the rest of 1..100 waits in the after buffer
  std::vector<std::uint64_t> expectEnds;
  std::size_t expectBefore;
};
void PrintTo(const PresentCase& c, std::ostream* os) {
  *os << c.name;
}

class PresentTable : public ::testing::TestWithParam<PresentCase> {};

TEST_P(PresentTable, TheNewestMessagesBecomeTheWindow) {
  const auto& c = GetParam();
  auto window = readyWindow(1, c.windowSize, false);
  // The window is cut only when some of the 100 should wait below; otherwise it already reaches
  // the present.
  if (c.keptInWindow < c.windowSize) window = window.truncateBottom(c.keptInWindow);
  ASSERT_TRUE(window.hasPresent());
  const auto present = window.jumpToPresent(30);
  EXPECT_EQ(present.first()->id().value(), c.expectEnds[0]);
  EXPECT_EQ(present.last()->id().value(), c.expectEnds[1]);
  EXPECT_EQ(present.beforeBuffer().size(), c.expectBefore);
  EXPECT_TRUE(present.afterBuffer().empty());
  EXPECT_FALSE(present.hasMoreAfter());
  // The older side has more only when something went into the before buffer.
  EXPECT_EQ(present.hasMoreBefore(), c.expectBefore > 0);
}

// Traces: 95 kept with 96..100 below still ends at the newest 30, 71..100; 40 with nothing below
// keeps 11..40 and puts 1..10 in the before buffer; 12 is under 30, so all of them stay.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresentTable,
    ::testing::Values(PresentCase{"LongAfterBuffer", 100, 20, {71, 100}, 70},
                      // Only 5 below: the window keeps 25 of its own newest with them.
                      PresentCase{"ShortAfterBuffer", 100, 95, {71, 100}, 70},
                      // Already at the present: the window stays where it is.
                      PresentCase{"AtThePresent", 40, 40, {11, 40}, 10},
                      PresentCase{"SmallChannel", 12, 12, {1, 12}, 0}),
    test::CaseName());

TEST(ChannelMessagesTest, JumpToMessageOnlyChangesTheJumpFields) {
  const auto window = readyWindow(1, 50).truncateTop(30);
  // Arguments: target 5, no flash, offset 40, return target 45 and type INSTANT; 5 sits in the
  // before buffer, not in the window, and the window's messages stay as they were.
  const auto jumped = window.jumpToMessage(Snowflake(5), false, 40, Snowflake(45), "INSTANT");
  EXPECT_EQ(ids(jumped.toArray()), ids(window.toArray()));
  EXPECT_EQ(jumped.jumpTargetId(), Snowflake(5));
  EXPECT_EQ(jumped.jumpTargetOffset(), 40);
  EXPECT_FALSE(jumped.jumpFlash());
  EXPECT_EQ(jumped.jumpType(), "INSTANT");
  EXPECT_EQ(jumped.jumpReturnTargetId(), Snowflake(45));
  // With only a target, the type falls back to ANIMATED, flash turns on, and each call advances
  // the sequence by one.
  const auto again = jumped.jumpToMessage(Snowflake(5));
  EXPECT_EQ(again.jumpSequenceId(), jumped.jumpSequenceId() + 1);
  EXPECT_EQ(again.jumpType(), JumpTypes::ANIMATED);
  EXPECT_TRUE(again.jumpFlash());
}

TEST(ChannelMessagesTest, MergeReplacesHeldMessagesInPlaceAndPullsOthersOutOfTheBuffers) {
  const auto window = readyWindow(1, 20, false).truncateBottom(10);  // 11..20 below
  const auto edited = message(5, 2, "edited");
  // The edited 5 replaces its record at index 4, and 11 and 12 move from the after buffer into the
  // window, giving 1..12.
  const auto merged = window.mergeInto({edited, message(11), message(12)}, false, false);
  EXPECT_EQ(merged.get(Snowflake(5)), edited);
  EXPECT_EQ(merged.indexOf(Snowflake(5)), 4);
  EXPECT_EQ(ids(merged.toArray()), range(1, 12));
  EXPECT_EQ(ids(merged.afterBuffer().items()), range(13, 20));
  // With the last argument true the after buffer is emptied, even though only 11 was merged.
  const auto cleared = window.mergeInto({message(11)}, false, true);
  EXPECT_TRUE(cleared.afterBuffer().empty());
}

TEST(ChannelMessagesTest, RemovingTheRevealedMessagePassesTheRevealOn) {
  const auto window = readyWindow(1, 5).withRevealedMessageId(Snowflake(3));
  // Removing the revealed 3 passes the reveal to the next newer message, 4; removing the newest,
  // 5, leaves none.
  EXPECT_EQ(window.remove(Snowflake(3)).revealedMessageId(), Snowflake(4));
  EXPECT_FALSE(window.withRevealedMessageId(Snowflake(5)).remove(Snowflake(5)).revealedMessageId());
  // removeMany reaches both places: 1 goes from the window 1..3, and 4 goes from the after buffer
  // 4..5.
  const auto bulk = window.truncateBottom(3).removeMany({Snowflake(1), Snowflake(4)});
  EXPECT_EQ(ids(bulk.toArray()), (std::vector<std::uint64_t>{2, 3}));
  EXPECT_EQ(ids(bulk.afterBuffer().items()), (std::vector<std::uint64_t>{5}));
}

TEST(ChannelMessagesTest, ReadsCoverTheWindowAndBothBuffers) {
  // Before buffer 1..10, window 11..20, after buffer 21..30.
  const auto window = readyWindow(1, 30, false).truncateTop(20).truncateBottom(10);  // 11..20
  EXPECT_EQ(ids(window.toArray()), range(11, 20));
  // get looks only in the window unless its second argument is true; has searches the buffers
  // unless told not to.
  EXPECT_FALSE(window.get(Snowflake(3)));
  EXPECT_TRUE(window.get(Snowflake(3), true));
  EXPECT_TRUE(window.has(Snowflake(25)));
  EXPECT_FALSE(window.has(Snowflake(25), false));
  // getAfter stays inside the window: after its last message, 20, it returns nothing although 21
  // is buffered.
  EXPECT_EQ(window.getAfter(Snowflake(12))->id().value(), 13u);
  EXPECT_FALSE(window.getAfter(Snowflake(20)));
  std::vector<std::uint64_t> all;
  // forAll visits the before buffer, the window and the after buffer in that order, oldest first:
  // 1..30.
  window.forAll([&](const MessageRecordPtr& m) { all.push_back(m->id().value()); });
  EXPECT_EQ(all, range(1, 30));
  // Both finds search the buffers too: the newest multiple of 7 is 28, in the after buffer, and
  // the oldest is 7, in the before buffer.
  EXPECT_EQ(window.findNewest([](const MessageRecord& m) { return m.id().value() % 7 == 0; })
                ->id()
                .value(),
            28u);
  EXPECT_EQ(window.findOldest([](const MessageRecord& m) { return m.id().value() % 7 == 0; })
                ->id()
                .value(),
            7u);
  // True only for the window's last id, 20, whose newer neighbours are buffered; 19 is not at the
  // edge.
  EXPECT_TRUE(window.hasAfterCached(Snowflake(20)));
  EXPECT_FALSE(window.hasAfterCached(Snowflake(19)));
}

// Record reuse across loads.
struct ReuseCase {
  const char* name;
  const char* content;
  const char* edited;
  boost::json::array embeds;
  bool expectReused;
};
void PrintTo(const ReuseCase& c, std::ostream* os) {
  *os << c.name;
}

class ReuseTable : public ::testing::TestWithParam<ReuseCase> {};

TEST_P(ReuseTable, UnchangedMessagesKeepTheirRecord) {
  const auto& c = GetParam();
  auto held = test::messageJson(1, 2, "hello");
  held["edited_timestamp"] = "2024-01-02T00:00:00.000Z";
  held["embeds"] = boost::json::array{boost::json::object{{"title", "a"}, {"id", "x"}}};
  // The same context is used for the held record and for recordFor.
  RecordContext context;
  ChannelMessages::LoadResult load;
  load.newMessages = {
      std::make_shared<const MessageRecord>(MessageRecord::fromJson(held, context))};
  const auto window = ChannelMessages(Snowflake(test::CHANNEL)).loadComplete(load);
  auto payload = test::messageJson(1, 2, c.content);
  payload["edited_timestamp"] = c.edited;
  payload["embeds"] = c.embeds;
  // recordFor returns the held pointer when the payload matches it, or a new record when it
  // doesn't.
  const auto record = window.recordFor(payload, context);
  EXPECT_EQ(record == window.get(Snowflake(1)), c.expectReused);
}

// Traces: a missing or different embed id and an edit stamp a day earlier still reuse the record;
// other content, a later edit stamp or a different embed title builds a new one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReuseTable,
    ::testing::Values(
        ReuseCase{"Same", "hello", "2024-01-02T00:00:00.000Z",
                  boost::json::array{boost::json::object{{"title", "a"}}}, true},
        ReuseCase{"EmbedIdsIgnored", "hello", "2024-01-01T00:00:00.000Z",
                  boost::json::array{boost::json::object{{"id", "y"}, {"title", "a"}}}, true},
        ReuseCase{"OtherContent", "bye", "2024-01-02T00:00:00.000Z",
                  boost::json::array{boost::json::object{{"title", "a"}}}, false},
        ReuseCase{"LaterEdit", "hello", "2024-01-03T00:00:00.000Z",
                  boost::json::array{boost::json::object{{"title", "a"}}}, false},
        ReuseCase{"OtherEmbed", "hello", "2024-01-02T00:00:00.000Z",
                  boost::json::array{boost::json::object{{"title", "b"}}}, false}),
    test::CaseName());

TEST(ChannelMessagesTest, PhoneClassUserAgentsTrimTo30) {
  // The strings containing Android or Mobi keep 30 at the bottom; the desktop Linux string keeps
  // 60.
  EXPECT_EQ(ChannelMessages::bottomKeepFor("Mozilla/5.0 (Linux; Android 14)"), 30u);
  EXPECT_EQ(ChannelMessages::bottomKeepFor("Mozilla/5.0 Mobile/15E148 Mobi"), 30u);
  EXPECT_EQ(ChannelMessages::bottomKeepFor("Mozilla/5.0 (X11; Linux x86_64)"), 60u);
}

}  // namespace
}  // namespace nerix
