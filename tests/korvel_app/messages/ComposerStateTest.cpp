// The composer's per-channel state: drafts and slowmode times that survive restarts (and drafts
// the storage reset), replies, edits with their drafts, and the typing signal's throttle over a
// real local instance.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <set>
#include <string>
#include <vector>

#include "MessageJson.hpp"
#include "MessageStoreRig.hpp"
#include "constants/ChannelTypes.hpp"
#include "lib/AppStorage.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/LocalDataWipe.hpp"
#include "lib/StorePersistence.hpp"
#include "stores/DraftStore.hpp"
#include "stores/MessageEditStore.hpp"
#include "stores/MessageReplyStore.hpp"
#include "stores/SlowmodeStore.hpp"
#include "stores/TypingStore.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"
#include "tools/nerix_instance/TestHttpClient.hpp"
#include "utils/TypingUtils.hpp"

namespace nerix {
namespace {

// A and B are the channel ids used throughout this file; A is 500, the same id the reply fixture
// registers as a guild text channel, so that fixture's page lands in A.
const Snowflake A(500);
const Snowflake B(501);

// The first block writes through one set of stores and lets them go out of scope; the second
// builds fresh stores over the same in-memory storage to read back what was persisted; the last
// does so again after the wipe.
TEST(DraftStoreTest, KeepsNonEmptyChangesAndSurvivesARestartAndTheStorageReset) {
  const auto storage = AppStorage::inMemory();
  ManualScheduler scheduler;
  {
    StorePersistence persistence(*storage);
    DraftStore drafts(persistence);
    SlowmodeStore slowmode(persistence, scheduler);
    int changes = 0;
    // The subscription handle lives for the whole block. The expected count of one shows that
    // repeating an identical draft, or setting an empty draft on a channel without one, notifies
    // nothing.
    const auto subscription = drafts.subscribe([&] { ++changes; });
    drafts.createDraft(A, "half a thought");
    drafts.createDraft(A, "half a thought");
    drafts.createDraft(B, "");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(drafts.getDraft(B), "");
    drafts.createDraft(B, "gone soon");
    // Deleting B's draft before the restart is why the reloaded store answers an empty string for
    // B, not "gone soon".
    drafts.deleteChannelDraft(B);
    // The send is stamped with the scheduler's current time. The same scheduler outlives both
    // blocks and is never advanced, so the reloaded timestamp equals nowMs().
    slowmode.recordMessageSend(A);
  }
  {
    StorePersistence persistence(*storage);
    DraftStore drafts(persistence);
    SlowmodeStore slowmode(persistence, scheduler);
    EXPECT_EQ(drafts.getDraft(A), "half a thought");
    EXPECT_EQ(drafts.getDraft(B), "");
    EXPECT_EQ(slowmode.getLastSendTimestamp(A), scheduler.nowMs());
  }
  // A refused session resets the storage; the user's unsent words stay.
  LocalDataWipe::wipeKeepingDrafts(*storage);
  // Fresh stores after wipeKeepingDrafts: A's draft still reads back while its slowmode timestamp
  // is gone, so this wipe clears slowmode state but not drafts.
  StorePersistence persistence(*storage);
  DraftStore drafts(persistence);
  SlowmodeStore slowmode(persistence, scheduler);
  EXPECT_EQ(drafts.getDraft(A), "half a thought");
  EXPECT_FALSE(slowmode.getLastSendTimestamp(A));
}

// remainingMs takes the channel, the slowmode length in seconds, and whether the user may bypass
// it, and answers milliseconds left.
TEST(SlowmodeStoreTest, CountsDownFromTheLastSendUnlessTheUserMayBypassIt) {
  const auto storage = AppStorage::inMemory();
  StorePersistence persistence(*storage);
  ManualScheduler scheduler;
  SlowmodeStore slowmode(persistence, scheduler);
  // With no recorded send there is nothing to count down from, so even a 10 s slowmode leaves 0.
  EXPECT_EQ(slowmode.remainingMs(A, 10, false), 0);
  slowmode.recordMessageSend(A);
  scheduler.advanceBy(4000);
  // A 10 s slowmode is 10000 ms; 4000 ms after the send, 10000 − 4000 = 6000 ms remain.
  EXPECT_EQ(slowmode.remainingMs(A, 10, false), 6000);
  EXPECT_EQ(slowmode.remainingMs(A, 10, true), 0);
  // A slowmode length of 0 leaves nothing to wait, even right after a send.
  EXPECT_EQ(slowmode.remainingMs(A, 0, false), 0);
  scheduler.advanceBy(7000);
  // 11000 ms have now passed, more than 10000, and the answer is 0 rather than a negative number.
  EXPECT_EQ(slowmode.remainingMs(A, 10, false), 0);
  slowmode.deleteChannel(A);
  EXPECT_FALSE(slowmode.getLastSendTimestamp(A));
}

// Fixture: the current user is ME (id 1), and A's window holds message 11 by user 2, 12 by ME, and
// 13 by user 3 carrying a webhook_id.
class MessageReplyStoreTest : public ::testing::Test {
 protected:
  static constexpr std::uint64_t ME = 1;
  MessageReplyStoreTest() {
    rig.users.handleConnectionOpen(test::authorJson(ME));
    rig.channels.setChannel(
        boost::json::object{{"id", "500"}, {"type", ChannelTypes::GUILD_TEXT}, {"guild_id", "9"}});
    ChannelMessages::LoadResult page;
    const auto context = rig.users.recordContext();
    auto theirs = test::messageJson(11, 2);
    auto mine = test::messageJson(12, ME);
    auto hook = test::messageJson(13, 3);
    hook["webhook_id"] = "77";
    // Pushed as 13, 12, 11, that is in descending id order, the newest-first order readyWindow
    // also uses for newMessages.
    for (const auto& payload : {hook, mine, theirs}) {
      page.newMessages.push_back(
          std::make_shared<const MessageRecord>(MessageRecord::fromJson(payload, context)));
    }
    rig.store->handleLoadMessagesSuccess(A, page);
  }
  test::MessageStoreRig rig;
  // MessageReplyStore reads rig's message and user stores; members are built in declaration order,
  // so it must stay declared after rig.
  MessageReplyStore replies{*rig.store, rig.users};
};

TEST_F(MessageReplyStoreTest, MentionsOnlyOthersAndNothingForAnUnknownMessage) {
  // Message 99 is not in A's window, so startReply leaves no reply at all.
  replies.startReply(A, Snowflake(99), true);
  EXPECT_FALSE(replies.isReplying(A));
  replies.startReply(A, Snowflake(11), true);
  // A reply to someone else's message keeps the requested mention flag.
  EXPECT_EQ(replies.getReplyingMessage(A), (MessageReplyStore::Reply{Snowflake(11), true}));
  replies.setMentioning(A, false);
  EXPECT_FALSE(replies.getReplyingMessage(A)->mentioning);
  // Each startReply replaces the channel's current reply; for the user's own message and for a
  // webhook message, mentioning ends false even though true is asked.
  replies.startReply(A, Snowflake(12), true);
  EXPECT_FALSE(replies.getReplyingMessage(A)->mentioning) << "the user's own message";
  replies.startReply(A, Snowflake(13), true);
  EXPECT_FALSE(replies.getReplyingMessage(A)->mentioning) << "a webhook's message";
  replies.stopReply(A);
  EXPECT_FALSE(replies.isReplying(A));
}

TEST(MessageEditStoreTest, LeavingAnEditKeepsItsTextForTheNextTime) {
  MessageEditStore edits;
  const Snowflake message(12);
  edits.startEditing(A, message, "original");
  edits.setEditingContent(A, message, "original, bett");
  // Content for a message other than the one being edited in A is ignored: the current text stays
  // and no draft is kept for 13.
  edits.setEditingContent(A, Snowflake(13), "not being edited");
  EXPECT_EQ(edits.getEditingContent(A), "original, bett");
  edits.stopEditing(A);
  EXPECT_FALSE(edits.getEditingMessageId(A));
  // After stopEditing, the last text set is kept as that message's draft.
  EXPECT_EQ(edits.getDraftContent(message), "original, bett");
  EXPECT_FALSE(edits.getDraftContent(Snowflake(13)));
  // Editing again starts from the draft, as the edit action does.
  edits.startEditing(A, message, *edits.getDraftContent(message));
  EXPECT_TRUE(edits.isEditing(A, message));
  EXPECT_EQ(edits.getEditingContent(A), "original, bett");
}

// Who types, as the throttle sets and reads it.
class FakeIndicators final : public TypingIndicators {
 public:
  // own holds the channels where the user's own entry is shown; others is a single count of other
  // typers, applied to every channel and set by the test.
  void startTyping(Snowflake channelId) override { own.insert(channelId); }
  void stopTyping(Snowflake channelId) override { own.erase(channelId); }
  // TypingUtils reads this count; in the test, six others lengthen the interval between signals.
  std::size_t typingCount(Snowflake channelId) const override {
    return others + (own.contains(channelId) ? 1 : 0);
  }
  std::set<Snowflake> own;
  std::size_t others = 0;
};

// label rounds up to whole seconds: 5001 ms and 6000 ms both show 00:06, and 1 ms shows 00:01.
// Zero or negative gives plain "Slowmode", and from 3600000 ms an hours field is added.
TEST(SlowmodeStoreTest, TheLabelIsTheRemainingTimeInWholeSeconds) {
  const std::pair<std::int64_t, const char*> cases[] = {{0, "Slowmode"},
                                                        {-5, "Slowmode"},
                                                        {6000, "00:06"},
                                                        {5001, "00:06"},
                                                        {1, "00:01"},
                                                        {61'000, "01:01"},
                                                        {3'599'000, "59:59"},
                                                        {3'600'000, "01:00:00"},
                                                        {21'600'000, "06:00:00"}};
  for (const auto& [remaining, label] : cases) {
    EXPECT_EQ(SlowmodeStore::label(remaining), label) << remaining;
  }
}

// Timeline: both users start at t = 0, and the first renews at 6000. The second expires at 10000.
// The first expires at 6000 + 10000 = 16000, so it is still typing at 15999 and gone at 16000.
TEST(TypingStoreTest, AnEntryLivesTenSecondsAfterTheLastSignalAndEndsWithTheMessage) {
  ManualScheduler scheduler{0};
  TypingStore typing(scheduler);
  const Snowflake channel(10);
  const Snowflake ada(1);
  const Snowflake grace(2);
  int changes = 0;
  const auto watching = typing.subscribe([&] { ++changes; });
  typing.startTyping(channel, ada);
  typing.startTyping(channel, grace);
  scheduler.advanceBy(6000);
  typing.startTyping(channel, ada);  // six seconds later: ten more from here
  EXPECT_EQ(typing.getTypingUsers(channel), (std::vector<Snowflake>{ada, grace}))
      << "in the order they started";
  scheduler.advanceBy(4000);
  EXPECT_TRUE(typing.isTyping(channel, ada));
  EXPECT_FALSE(typing.isTyping(channel, grace)) << "Grace's ten seconds are over";
  scheduler.advanceBy(5999);
  EXPECT_TRUE(typing.isTyping(channel, ada));
  scheduler.advanceBy(1);
  EXPECT_EQ(typing.getCount(channel), 0u);
  EXPECT_EQ(changes, 4) << "two starts and two ends; a renewed signal changes nothing shown";

  typing.startTyping(channel, ada);
  // Ends the entry at once instead of waiting out its ten seconds.
  typing.stopTypingOnMessageCreate(channel, ada);
  EXPECT_FALSE(typing.isTyping(channel, ada));
  typing.startTyping(channel, grace);
  // reset clears every entry, and the 20 s advance afterwards checks that their expiry timers no
  // longer fire.
  typing.reset();
  EXPECT_EQ(typing.getCount(channel), 0u);
  scheduler.advanceBy(20000);  // the cancelled timers fire nothing
  EXPECT_EQ(typing.getCount(channel), 0u);
}

// Up to three names are listed; past that, a phrase is chosen by bands whose edges the table
// probes at 4, 5, 9, 10, 15, 19 and 20.
TEST(TypingStoreTest, TheTypingLineNamesUpToThreeThenSaysHowBusyItIs) {
  // names(n) yields "A", "B", … so the expected lines can be written out literally.
  const auto names = [](std::size_t count) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < count; ++i)
      out.push_back(std::string(1, static_cast<char>('A' + i)));
    return out;
  };
  const std::pair<std::size_t, const char*> cases[] = {
      {0, ""},
      {1, "A is typing..."},
      {2, "A and B are typing..."},
      {3, "A, B and C are typing..."},
      {4, "Several people are typing..."},
      {5, "A handful of keyboard warriors are assembling..."},
      {9, "A handful of keyboard warriors are assembling..."},
      {10, "A symphony of clacking keys is underway..."},
      {15, "It's a full-blown typing fiesta in here"},
      {19, "It's a full-blown typing fiesta in here"},
      {20, "Whoa, it's a typing apocalypse"}};
  for (const auto& [count, text] : cases) {
    EXPECT_EQ(TypingStore::typingText(names(count)), text) << count;
  }
}

// A real instance process answers HTTP; control reads its request log, while http sends the app's
// signals through transport on context. The manual scheduler drives TypingUtils' timers in virtual
// time.
class TypingUtilsTest : public ::testing::Test {
 protected:
  TypingUtilsTest() {
    // The api prefix makes signals land at /api/v1/channels/<id>/typing, the form typingPath
    // builds.
    http.setBaseUrl(instance.origin() + "/api", 1);
    http.setAuthTokenProvider([] { return std::optional<std::string>("nerix-dev-session-ada"); });
  }

  // Typing POSTs the instance saw, by channel, in order.
  std::vector<std::string> signals() {
    std::vector<std::string> out;
    // The instance logs every request it answered; only targets ending in /typing are kept, so
    // other traffic is not counted.
    const auto log = control.get("/_control/requests").json();
    for (const auto& entry : log.at("requests").as_array()) {
      const std::string target(entry.at("target").as_string());
      if (target.ends_with("/typing")) out.push_back(target);
    }
    return out;
  }
  // Lets the due signals go out: after the timers, the loop runs until the instance has them.
  void settle(std::size_t expected) {
    try {
      // On an exception from runLoop, the failure records how many signals arrived before
      // rethrowing, which ends the test.
      testing::runLoop(context, scheduler, [&] { return signals().size() >= expected; });
    } catch (const std::exception&) {
      ADD_FAILURE() << "expected " << expected << " typing signals, the instance saw "
                    << signals().size();
      throw;
    }
  }
  static std::string typingPath(Snowflake channel) {
    return "/api/v1/channels/" + channel.toString() + "/typing";
  }
  // Each round calls typing and then advances virtual time: from t = 1.5 s, 80 rounds of 200 ms
  // end at 1.5 + 16 = 17.5 s.
  void keystrokes(Snowflake channel, std::int64_t everyMs, int count) {
    for (int i = 0; i < count; ++i) {
      utils.typing(channel);
      scheduler.advanceBy(everyMs);
    }
  }

  // Order matters because members are built in declaration order: instance before control, which
  // needs its port; context before transport, scope and utils; utils last, since it uses the
  // others.
  testing::InstanceProcess instance;
  instance::test::TestHttpClient control{instance.port()};
  boost::asio::io_context context;
  ManualScheduler scheduler{0};
  HttpTransport transport{context, {}};
  HttpClient http{scheduler, transport};
  CoroutineScope scope{context.get_executor(), Logger("test")};
  FakeIndicators indicators;
  TypingUtils utils{http, scheduler, indicators, scope, Logger("TypingUtils")};
};

TEST_F(TypingUtilsTest, TheFirstSignalWaitsASecondAndAHalfThenOneEveryEightOrTenSeconds) {
  // Channels the instance knows: Nerix Lounge's general and random.
  const Snowflake general(1224327907246080000ULL);
  utils.typing(general);
  EXPECT_TRUE(indicators.own.contains(general)) << "the user's own entry shows at once";
  // One millisecond short of the delay, twenty polls of the loop send nothing, so the first signal
  // waits out the whole delay.
  scheduler.advanceBy(TypingUtils::FIRST_SIGNAL_DELAY_MS - 1);
  for (int i = 0; i < 20; ++i) context.poll();
  EXPECT_TRUE(signals().empty());
  scheduler.advanceBy(1);
  settle(1);
  // Typing on, a keystroke every 200 ms: the keystroke after each 8 s starts the next signal,
  // 1.5 s later (t = 8.1 + 1.5 s and 16.1 + 1.5 s).
  keystrokes(general, 200, 80);  // until t = 17.5 s
  settle(2);
  // Exactly two have arrived; the third is due at 16.1 + 1.5 = 17.6 s, which is 100 ms after the
  // keystrokes stop at 17.5 s.
  EXPECT_EQ(signals().size(), 2u);
  scheduler.advanceBy(100);
  settle(3);

  // Where six already type, the next signals come 10 s apart.
  utils.clear(general);
  EXPECT_FALSE(indicators.own.contains(general));
  // typingCount is now at least six, which the expectations tie to a 10 s interval.
  indicators.others = 6;
  keystrokes(general, 200, 50);  // 10 s: one signal at 1.5 s, none before 11.5 s
  settle(4);
  // Every signal that was started has reached the instance.
  testing::runLoop(context, scheduler, [&] { return scope.running() == 0; });
  EXPECT_EQ(signals().size(), 4u);
}

// Typing in random 500 ms after general replaces general's pending first signal; after a full
// delay from that keystroke, only random's path has been posted.
TEST_F(TypingUtilsTest, TypingElsewhereDropsTheSignalNotSentYet) {
  const Snowflake general(1224327907246080000ULL);
  const Snowflake random(1224328158904320000ULL);
  utils.typing(general);
  scheduler.advanceBy(500);
  utils.typing(random);
  scheduler.advanceBy(TypingUtils::FIRST_SIGNAL_DELAY_MS);
  settle(1);
  EXPECT_EQ(signals(), std::vector<std::string>{typingPath(random)});
}

}  // namespace
}  // namespace nerix
