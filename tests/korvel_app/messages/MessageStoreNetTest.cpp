// Loading history into the message store from a real local instance over loopback.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <ostream>

#include "MessageStoreRig.hpp"
#include "constants/ChannelTypes.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"

namespace nerix {
namespace {

using testing::runUntil;
using testing::Started;

struct Done {};

// Takes the work as a parameter: a coroutine keeps its parameters alive to its end.
boost::asio::awaitable<Done> toDone(boost::asio::awaitable<void> work) {
  co_await std::move(work);
  co_return Done{};
}

// Seeded channels: #general of Nerix Lounge (60 messages) and #chat of Retro Computing (150).
const Snowflake kGeneral(1224327907246080000ULL);
const Snowflake kLounge(1224327403929600000ULL);
const Snowflake kChat(1227589398036480000ULL);
const Snowflake kRetro(1227588894720000000ULL);
// The id under which the constructor opens the user store's session, with username ada; both HTTP
// clients send Ada's token.
constexpr const char* kAda = "1213048081612800000";

// Each test starts its own local instance and points the rig's store at its /api. A second HTTP
// client on the rig's loop makes the control calls and history reads, apart from the store's own
// client.
class MessageStoreNetTest : public ::testing::Test {
 protected:
  // The rig can use instance.origin() here only because instance is declared before rig, and
  // members are built in declaration order.
  MessageStoreNetTest() : rig(instance.origin() + "/api") {
    // The provider yields Ada's token for every request of the store's client.
    rig.http.setAuthTokenProvider([] { return std::optional<std::string>(testing::ADA_TOKEN); });
    controlClient.setBaseUrl(instance.origin() + "/api", 1);
    // Makes Ada the current user; the first test expects member requests for the other authors.
    rig.users.handleConnectionOpen(boost::json::object{
        {"id", kAda}, {"username", "ada"}, {"discriminator", "0001"}, {"global_name", nullptr}});
    // Both seeded channels are registered as guild text channels with their guild ids, and the
    // first test sees kLounge in the member request.
    rig.channels.setChannel(channel(kGeneral, kLounge));
    rig.channels.setChannel(channel(kChat, kRetro));
  }

  static boost::json::object channel(Snowflake id, Snowflake guild) {
    return boost::json::object{
        {"id", id.toString()}, {"type", ChannelTypes::GUILD_TEXT}, {"guild_id", guild.toString()}};
  }

  // Starts the work on the rig's loop and pumps the loop until it finishes. With moveTime, the
  // rig's manual scheduler is handed to runUntil so its timers can fire; only the failing-load
  // test passes true.
  template <typename T>
  T run(boost::asio::awaitable<T> work, bool moveTime = false) {
    Started<T> started(rig.context, std::move(work));
    runUntil(rig.context, moveTime ? &rig.scheduler : nullptr, [&] { return started.done(); });
    return started.get();
  }

  void runVoid(boost::asio::awaitable<void> work) { run(toDone(std::move(work))); }

  // Runs one store load to its end and returns the store's list, newest first for a network page
  // (#60 first for a full first page of #general).
  std::vector<MessageRecordPtr> fetch(Snowflake channel, std::optional<Snowflake> before,
                                      std::optional<Snowflake> after, int limit,
                                      std::optional<JumpRequest> jump = std::nullopt) {
    return run(rig.store->fetchMessages(channel, before, after, limit, std::move(jump)));
  }

  // The instance's control routes and its view of the history, with a client of their own.
  boost::json::value control(const std::string& method, const std::string& path,
                             std::optional<boost::json::value> body = std::nullopt) {
    HttpRequestOptions options;
    options.method = method;
    // Control routes go to the instance's origin as they stand; API paths stay relative for the
    // client's /api base URL.
    options.url = path.starts_with("/_control") ? instance.origin() + path : path;
    // Timeout 0, the same value the rig gives the store's requests.
    options.timeout = 0;
    if (body) options.body = *body;
    // Only API routes carry Ada's token; control routes are sent without one.
    if (!path.starts_with("/_control")) {
      options.headers.emplace_back("Authorization", testing::ADA_TOKEN);
    }
    // Runs the request to its end on the rig's loop and keeps only the JSON body.
    return run(controlClient.request(std::move(options))).json;
  }
  // Message ids of the channel, oldest first (`#1` at index 0).
  std::vector<Snowflake> history(Snowflake channel) {
    // One page of at most 100, newest first: all 60 of #general, but only #51..#150 of #chat's
    // 150. This read itself shows up in messageReads.
    const auto page = control("GET", "/channels/" + channel.toString() + "/messages?limit=100");
    std::vector<Snowflake> out;
    for (const auto& message : page.as_array()) {
      out.push_back(*Snowflake::parse(message.at("id").as_string()));
    }
    // Reversed so index i is the (i+1)th oldest of the page, e.g. ids[9] is #10 of #general and
    // #60 of #chat.
    std::reverse(out.begin(), out.end());
    return out;
  }
  // Message reads the instance answered since the last clearing, as their request targets.
  std::vector<std::string> messageReads() {
    std::vector<std::string> targets;
    const auto log = control("GET", "/_control/requests");
    for (const auto& entry : log.at("requests").as_array()) {
      const std::string target(entry.at("target").as_string());
      // Keeps GET targets containing /messages: the store's loads and this fixture's own history
      // reads, but not the control routes or the preload POST.
      if (entry.at("method") == "GET" && target.find("/messages") != std::string::npos) {
        targets.push_back(target);
      }
    }
    return targets;
  }
  void clearRequests() { control("DELETE", "/_control/requests"); }
  // Installs a fault on the instance from a JSON spec; boost::json::parse throws on text that is
  // not JSON.
  void addFault(const std::string& json) {
    control("POST", "/_control/faults", boost::json::parse(json));
  }

  static std::vector<std::string> contents(const std::vector<MessageRecordPtr>& list) {
    std::vector<std::string> out;
    // Keeps the content before the first ':' (all of it if there is none), e.g. "#60" or "Chat
    // #21".
    for (const auto& m : list) out.push_back(m->content().substr(0, m->content().find(':')));
    return out;
  }

  // The store's cached window for the channel, null when it has none; each call reads the cache
  // anew, so tests call it again after every load.
  ChannelMessagesPtr window(Snowflake channel) { return rig.store->getCachedMessages(channel); }

  testing::InstanceProcess instance;
  test::MessageStoreRig rig;
  // Runs on the rig's io_context, so run() pumps control calls with the same loop as the store's
  // requests.
  HttpTransport controlTransport{rig.context, {}};
  HttpClient controlClient{rig.scheduler, controlTransport};
};

// Trace over #general's 60: the first page is #60..#31 newest first, held in the window oldest
// first (#31 at the front); a full page older than #31 is #30..#1; a third load before #1 finds
// nothing. Three message reads in all.
TEST_F(MessageStoreNetTest, FirstPageThenOlderPagesUntilTheChannelsStart) {
  const auto first = fetch(kGeneral, std::nullopt, std::nullopt, 30);
  ASSERT_EQ(first.size(), 30u);
  EXPECT_EQ(contents(first).front(), "#60");  // newest first, as the service answers
  auto w = window(kGeneral);
  EXPECT_TRUE(w->ready());
  EXPECT_EQ(contents(w->toArray()).front(), "#31");
  EXPECT_TRUE(w->hasMoreBefore());
  EXPECT_FALSE(w->hasMoreAfter());
  ASSERT_EQ(rig.loadedPages.size(), 1u);
  // Authors other than Ada are asked for as members of the guild.
  ASSERT_EQ(rig.memberRequests.size(), 1u);
  EXPECT_EQ(rig.memberRequests[0].first, kLounge);

  // A full page older than the window: more may exist.
  const auto older = fetch(kGeneral, w->first()->id(), std::nullopt, 30);
  ASSERT_EQ(older.size(), 30u);
  w = window(kGeneral);
  EXPECT_EQ(w->length(), 60u);
  EXPECT_EQ(contents(w->toArray()).front(), "#1");
  EXPECT_TRUE(w->hasMoreBefore());
  EXPECT_FALSE(w->hasMoreAfter());
  // Nothing older: a short page says the start is reached.
  EXPECT_TRUE(fetch(kGeneral, w->first()->id(), std::nullopt, 30).empty());
  EXPECT_FALSE(window(kGeneral)->hasMoreBefore());
  EXPECT_EQ(window(kGeneral)->length(), 60u);

  const auto reads = messageReads();
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_NE(reads[0].find("limit=30"), std::string::npos);
  // first.back() is #31, the oldest of the first page, so the second read asks for messages before
  // it.
  EXPECT_NE(reads[1].find("before=" + first.back()->id().toString()), std::string::npos);
}

TEST_F(MessageStoreNetTest, APageOf29RequestedWithBeforeClearsHasMoreBefore) {
  // Limit 31 leaves #1..#29 for an older page of limit 30; that short page clears hasMoreBefore.
  fetch(kGeneral, std::nullopt, std::nullopt, 31);  // #30..#60
  EXPECT_TRUE(window(kGeneral)->hasMoreBefore());
  // #1..#29 are left: 29 of limit 30.
  EXPECT_EQ(fetch(kGeneral, window(kGeneral)->first()->id(), std::nullopt, 30).size(), 29u);
  EXPECT_FALSE(window(kGeneral)->hasMoreBefore());
  EXPECT_EQ(contents(window(kGeneral)->toArray()).front(), "#1");
  EXPECT_EQ(window(kGeneral)->length(), 60u);
}

// One case of the jump test: whether the read state's last message lies in the page decides
// whether newer messages are expected.
struct AroundCase {
  const char* name;
  bool knowNewestFetched;  // the read state's last message is the newest message of the page
  bool expectMoreAfter;
};
// Prints only the case name, so gtest shows it instead of the struct's bytes.
void PrintTo(const AroundCase& c, std::ostream* os) {
  *os << c.name;
}

class AroundJump : public MessageStoreNetTest, public ::testing::WithParamInterface<AroundCase> {};

TEST_P(AroundJump, TargetNearTheStartSetsTheMoreFlagsFromItsPlaceInThePage) {
  const auto ids = history(kGeneral);
  ASSERT_EQ(ids.size(), 60u);
  // Around #10 with limit 30: #11..#25 newer, the target, #1..#9 older: 25 messages, the target
  // at index 15, 9 older (fewer than 15).
  rig.readStateLast = GetParam().knowNewestFetched ? ids[24] : ids[59];
  // The true and 40 come back below as jumpFlash and jumpTargetOffset.
  const auto page = run(rig.store->jumpToChannelMessage(kGeneral, ids[9], true, 40));
  ASSERT_EQ(page.size(), 25u);
  EXPECT_EQ(page[15]->id(), ids[9]);
  const auto w = window(kGeneral);
  EXPECT_FALSE(w->hasMoreBefore());
  EXPECT_EQ(w->hasMoreAfter(), GetParam().expectMoreAfter);
  EXPECT_TRUE(w->jumped());
  EXPECT_EQ(w->jumpTargetId(), ids[9]);
  EXPECT_EQ(w->jumpTargetOffset(), 40);
  EXPECT_TRUE(w->jumpFlash());
  EXPECT_EQ(w->jumpSequenceId(), 2);
  const auto reads = messageReads();
  ASSERT_EQ(reads.size(), 2u);  // the history read and the jump
  EXPECT_NE(reads[1].find("around=" + ids[9].toString()), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cases, AroundJump,
                         ::testing::Values(AroundCase{"NewerMessagesExist", false, true},
                                           AroundCase{"NewestIsKnown", true, false}),
                         test::CaseName());

TEST_F(MessageStoreNetTest, LoadsAndJumpsThatTheBuffersServeMakeNoRequest) {
  // #chat has 150 messages; ids holds #51..#150, so ids[89] is #140 and ids[9] is #60.
  const auto ids = history(kChat);  // the newest 100: #51..#150
  fetch(kChat, std::nullopt, std::nullopt, 100);
  // Older than #51 with limit 30 gives #21..#50: 130 messages with the first load.
  fetch(kChat, window(kChat)->first()->id(), std::nullopt, 30);
  // 130 messages were trimmed to the oldest 60 (#21..#80); #81..#150 wait below.
  auto w = window(kChat);
  ASSERT_EQ(contents(w->toArray()).front(), "Chat #21");
  ASSERT_EQ(w->length(), 60u);
  ASSERT_EQ(w->afterBuffer().size(), 70u);
  EXPECT_TRUE(w->hasMoreAfter());
  // Clears the instance's log and notes the store's count, so the end of the test can show that no
  // load below reached the network.
  clearRequests();
  const auto sent = rig.store->requestCount();

  // After #80: the 30 come from the after buffer. The call returns an empty list while the window
  // grows to #21..#110 (90) and 40 stay buffered.
  EXPECT_TRUE(fetch(kChat, std::nullopt, w->last()->id(), 30).empty());
  w = window(kChat);
  EXPECT_EQ(w->length(), 90u);
  EXPECT_EQ(contents(w->toArray()).back(), "Chat #110");
  EXPECT_TRUE(w->hasMoreAfter());

  // #140 is in the after buffer: the jump is answered from memory.
  run(rig.store->jumpToChannelMessage(kChat, ids[89]));
  EXPECT_EQ(window(kChat)->jumpTargetId(), ids[89]);
  EXPECT_TRUE(window(kChat)->ready());
  // Jump to present: the after buffer reaches the newest message.
  runVoid(rig.store->jumpToChannelPresent(kChat));
  EXPECT_EQ(contents(window(kChat)->toArray()).back(), "Chat #150");
  EXPECT_FALSE(window(kChat)->hasMoreAfter());
  // #60 now waits in the before buffer: a jump back to it is answered from memory too.
  ASSERT_TRUE(window(kChat)->beforeBuffer().has(ids[9]));
  run(rig.store->jumpToChannelMessage(kChat, ids[9]));
  EXPECT_EQ(window(kChat)->jumpTargetId(), ids[9]);

  EXPECT_EQ(rig.store->requestCount(), sent);
  EXPECT_TRUE(messageReads().empty());
}

// Both loads are started before the loop runs, so neither has finished when the other begins.
TEST_F(MessageStoreNetTest, TwoIdenticalLoadsAtOnceShareOneRequest) {
  Started<std::vector<MessageRecordPtr>> one(
      rig.context, rig.store->fetchMessages(kGeneral, std::nullopt, std::nullopt, 30));
  Started<std::vector<MessageRecordPtr>> two(
      rig.context, rig.store->fetchMessages(kGeneral, std::nullopt, std::nullopt, 30));
  runUntil(rig.context, nullptr, [&] { return one.done() && two.done(); });
  const auto first = one.get();
  EXPECT_EQ(first.size(), 30u);
  // Vectors of shared pointers compare element pointers, so both callers got the same record
  // objects.
  EXPECT_EQ(two.get(), first);
  EXPECT_EQ(rig.store->requestCount(), 1u);
  EXPECT_EQ(messageReads().size(), 1u);
  // A different load is a request of its own.
  fetch(kGeneral, std::nullopt, std::nullopt, 20);
  EXPECT_EQ(messageReads().size(), 2u);
}

// One failure case: the status the instance answers, how many times, and what the load should end
// in.
struct FailureCase {
  const char* name;
  int status;
  int times;  // 0: every request
  // Message reads the instance logs for the failing load: 3 for a first try plus two retries, 1
  // when the status is not retried.
  std::size_t expectRequests;
  bool expectError;
};
void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailingLoad : public MessageStoreNetTest,
                    public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingLoad, TransientFailuresAreRetriedTwiceThenTheErrorIsSetAndTheWindowKept) {
  const auto& c = GetParam();
  // A first page gives a window to compare against; clearing the log after it leaves only the
  // failing load's reads.
  fetch(kGeneral, std::nullopt, std::nullopt, 30);
  clearRequests();
  std::string fault =
      R"({"method": "GET", "path": "/api/v1/channels/*/messages", "kind": "status", "status": )" +
      std::to_string(c.status);
  // Without times the fault holds for every request.
  if (c.times > 0) fault += ", \"times\": " + std::to_string(c.times);
  addFault(fault + "}");
  const auto before = window(kGeneral);
  const auto page =
      run(rig.store->fetchMessages(kGeneral, before->first()->id(), std::nullopt, 30), true);
  EXPECT_EQ(messageReads().size(), c.expectRequests);
  const auto w = window(kGeneral);
  EXPECT_EQ(w->error(), c.expectError);
  EXPECT_FALSE(w->loadingMore());
  if (c.expectError) {
    EXPECT_TRUE(page.empty());
    // On failure the window keeps exactly the records it had before the load.
    EXPECT_EQ(w->toArray(), before->toArray());
    // The view's retry loads again once the service answers.
    control("DELETE", "/_control/faults");
    // With the faults removed, the same older page loads in full and the error flag is cleared.
    EXPECT_EQ(fetch(kGeneral, before->first()->id(), std::nullopt, 30).size(), 30u);
    EXPECT_FALSE(window(kGeneral)->error());
  } else {
    EXPECT_EQ(page.size(), 30u);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FailingLoad,
                         ::testing::Values(FailureCase{"BadGatewayEveryTime", 502, 0, 3, true},
                                           FailureCase{"TwoTransientFailures", 502, 2, 3, false},
                                           FailureCase{"NotTransient", 500, 0, 1, true}),
                         test::CaseName());

TEST_F(MessageStoreNetTest, ABrokenMessageIsSkippedAndABodyThatIsNoListFailsTheLoad) {
  // The newest two messages, #60 and #59, newest first.
  const auto latest = control("GET", "/channels/" + kGeneral.toString() + "/messages?limit=2");
  boost::json::array page = latest.as_array();
  // An entry with numeric content goes between them; the instance answers the next message read
  // once with this three-entry list.
  page.insert(page.begin() + 1, boost::json::object{{"id", "1"}, {"content", 5}});
  addFault(
      R"({"method": "GET", "path": "/api/v1/channels/*/messages", "kind": "respond", "times": 1, "body": )" +
      boost::json::serialize(page) + "}");
  // The broken entry is skipped: two messages and no error.
  EXPECT_EQ(fetch(kGeneral, std::nullopt, std::nullopt, 30).size(), 2u);
  EXPECT_EQ(window(kGeneral)->length(), 2u);
  EXPECT_FALSE(window(kGeneral)->error());

  // An object instead of a list fails the load: empty result, error set, the two cached messages
  // kept.
  addFault(
      R"({"method": "GET", "path": "/api/v1/channels/*/messages", "kind": "respond", "times": 1, "body": {"messages": []}})");
  EXPECT_TRUE(fetch(kGeneral, std::nullopt, std::nullopt, 30).empty());
  EXPECT_TRUE(window(kGeneral)->error());
  EXPECT_EQ(window(kGeneral)->length(), 2u);
}

TEST_F(MessageStoreNetTest, AnAbortedLoadStopsWaitingWithoutAnError) {
  // Every message read is held back for 5000 ms, long enough to abort the load before it answers.
  addFault(
      R"({"method": "GET", "path": "/api/v1/channels/*/messages", "kind": "delay", "delay_ms": 5000})");
  // The load belongs to a retained channel, so releasing that retention below aborts it.
  rig.store->retainChannel(kGeneral);
  Started<std::vector<MessageRecordPtr>> load(
      rig.context, rig.store->fetchMessages(kGeneral, std::nullopt, std::nullopt, 30));
  // Waits until the load is visibly under way before aborting it.
  runUntil(rig.context, nullptr, [&] {
    const auto w = window(kGeneral);
    return w && w->loadingMore();
  });
  // Leaving the channel's view aborts its load.
  rig.store->releaseRetainedChannel(kGeneral);
  runUntil(rig.context, nullptr, [&] { return load.done(); });
  // The abort ends the load with an empty list and leaves the window neither loading, failed nor
  // ready.
  EXPECT_TRUE(load.get().empty());
  EXPECT_FALSE(window(kGeneral)->loadingMore());
  EXPECT_FALSE(window(kGeneral)->error());
  EXPECT_FALSE(window(kGeneral)->ready());
}

TEST_F(MessageStoreNetTest, PreloadedMessagesEnterTheirWindows) {
  // #60, the newest message of #general, put into an object keyed by channel id for the preload
  // answer.
  const auto latest = control("GET", "/channels/" + kGeneral.toString() + "/messages?limit=1");
  boost::json::object answer{{kGeneral.toString(), latest.as_array().at(0)}};
  // No times, so the preload POST is answered with that object on every call.
  addFault(
      R"({"method": "POST", "path": "/api/v1/users/@me/preload-messages", "kind": "respond", "body": )" +
      boost::json::serialize(answer) + "}");
  runVoid(rig.store->preloadMessages({kGeneral}));
  const auto w = window(kGeneral);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->length(), 1u);
  EXPECT_EQ(contents(w->toArray()).front(), "#60");
  // Preloading also moves the channel's last message id to the preloaded message.
  EXPECT_EQ(rig.channels.getChannel(kGeneral)->lastMessageId(), w->last()->id());
}

}  // namespace
}  // namespace nerix
