// Reactions and pins against a real local instance on virtual time: optimistic reactions with
// their rate-limit retries, refusals and reverts, what other clients see, who reacted, and the
// pins loaded page by page and kept current by the gateway.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <optional>
#include <string>
#include <vector>

#include "actions/ChannelPinsActionCreators.hpp"
#include "actions/ReactionActionCreators.hpp"
#include "korvel_app/messages/SignedInCoreRig.hpp"
#include "lib/Scheduler.hpp"
#include "records/MessageRecord.hpp"
#include "stores/ChannelPinsStore.hpp"
#include "stores/MessageReactionsStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "support/AwaitableRunner.hpp"

namespace nerix {
namespace {

namespace json = boost::json;
using testing::ADA_TOKEN;
using testing::GENERAL;
using testing::GRACE_TOKEN;
using testing::LOUNGE;
using FetchStatus = MessageReactionsStore::FetchStatus;

const std::string REACTION_PATH = "/api/v1/channels/*/messages/*/reactions/*/*";
const ReactionEmoji THUMBS{std::nullopt, "\xF0\x9F\x91\x8D", false};
const ReactionEmoji PARTY{Snowflake(42), "party", false};

// The scheduler of the client, recording the waits the reaction operations ask for.
class RecordingScheduler final : public Scheduler {
 public:
  explicit RecordingScheduler(ManualScheduler& inner) : inner_(inner) {}
  std::int64_t nowMs() const override { return inner_.nowMs(); }
  TimerHandle schedule(std::int64_t delayMs, std::function<void()> callback) override {
    waits.push_back(delayMs);
    return inner_.schedule(delayMs, std::move(callback));
  }
  std::vector<std::int64_t> waits;

 private:
  ManualScheduler& inner_;
};

class ReactionsAndPinsTest : public testing::SignedInCoreTest {
 protected:
  // Runs the work to its end, letting virtual time jump to timers a few seconds ahead (the
  // operations' waits), never to a request's time-out.
  template <typename T>
  T finish(boost::asio::awaitable<T> work) {
    testing::Started<T> started(context, std::move(work));
    testing::runLoop(
        context, scheduler, [&] { return started.done(); },
        [&] {
          const auto next = scheduler.nextDueMs();
          return next && *next - scheduler.nowMs() <= 5000;
        });
    return started.get();
  }
  void finish(boost::asio::awaitable<void> work) {
    finish([](boost::asio::awaitable<void> inner) -> boost::asio::awaitable<bool> {
      co_await std::move(inner);
      co_return true;
    }(std::move(work)));
  }
  // The newest message of #general, as the open window shows it.
  Snowflake newestMessage() {
    return core->messages().getCachedMessages(GENERAL)->toArray().back()->id();
  }
  const MessageReaction* shownReaction(Snowflake messageId, const ReactionEmoji& emoji) {
    const auto message = core->messages().getMessage(GENERAL, messageId);
    return message ? message->getReaction(emoji) : nullptr;
  }
  std::vector<Snowflake> reactors(Snowflake messageId, const ReactionEmoji& emoji) {
    std::vector<Snowflake> out;
    for (const auto& user : core->messageReactions().getReactions(messageId, emoji)) {
      out.push_back(user->id());
    }
    return out;
  }
  std::vector<LoggedRequest> requests(std::string_view method, std::string_view part) {
    std::vector<LoggedRequest> out;
    for (auto& entry : requestLog()) {
      if (entry.method == method && entry.target.find(part) != std::string::npos) {
        out.push_back(std::move(entry));
      }
    }
    return out;
  }
  std::string messagePath(Snowflake messageId) {
    return "/api/v1/channels/" + GENERAL.toString() + "/messages/" + messageId.toString();
  }
  // A REST call of another user, as their own client would make it.
  unsigned asUser(const std::string& token, const std::string& method, const std::string& target) {
    return control.request(method, target, "", {{"authorization", token}}).status;
  }
  // The ids of #general's messages, newest first.
  std::vector<Snowflake> historyIds(int limit) {
    const auto page = control
                          .get("/api/v1/channels/" + GENERAL.toString() +
                                   "/messages?limit=" + std::to_string(limit),
                               ADA_TOKEN)
                          .json();
    std::vector<Snowflake> ids;
    for (const auto& message : page.as_array()) {
      ids.push_back(*Snowflake::parse(message.at("id").as_string()));
    }
    return ids;
  }
  // Pins messages as Ada over REST and waits until the client heard the last pins update.
  void pinOverRest(const std::vector<Snowflake>& ids, const std::string& token = ADA_TOKEN) {
    for (const auto id : ids) {
      ASSERT_EQ(
          asUser(token, "PUT", "/api/v1/channels/" + GENERAL.toString() + "/pins/" + id.toString()),
          204u);
    }
    const auto page =
        control.get("/api/v1/channels/" + GENERAL.toString() + "/messages/pins?limit=1", ADA_TOKEN)
            .json();
    const std::string newest(page.at("items").at(0).at("pinned_at").as_string());
    run([&] { return core->channelPins().getState(GENERAL).lastPinTimestamp == newest; });
  }
  std::vector<Snowflake> shownPins() {
    std::vector<Snowflake> out;
    for (const auto& pin : core->channelPins().getPins(GENERAL)) out.push_back(pin.message->id());
    return out;
  }

  RecordingScheduler recorder{scheduler};
  // The reaction operations over the recording scheduler, with the core's stores.
  ReactionActionCreators reactions{
      core->http(), recorder,
      ReactionActionCreators::Stores{core->messages(), core->messageReactions(), core->users(),
                                     core->dialogs(), core->gateway()}};
};

struct ReactionCase {
  const char* name;
  const char* fault;  // on PUT of a reaction
  std::vector<std::int64_t> waits;
  std::size_t requests;  // PUTs the instance saw
  bool kept;             // the reaction stays shown
  std::optional<std::pair<std::string, std::string>> dialog;
};

class ReactionAdd : public ReactionsAndPinsTest,
                    public ::testing::WithParamInterface<ReactionCase> {};

// A reaction shows at once; rate limits are retried after 1, 2 and 4 seconds, then the whole
// operation a limited number of times; a refusal takes the reaction back and says why.
TEST_P(ReactionAdd, ShowsAtOnceRetriesRateLimitsAndRevertsRefusals) {
  const auto& c = GetParam();
  addFault(c.fault);
  const auto message = newestMessage();
  const auto me = *core->users().currentUserId();
  testing::Started<bool> started(
      context, [](ReactionActionCreators& actions, Snowflake id) -> boost::asio::awaitable<bool> {
        co_await actions.addReaction(GENERAL, id, THUMBS);
        co_return true;
      }(reactions, message));
  // Before any answer: shown in the message and among who reacted.
  for (int i = 0; i < 100 && !shownReaction(message, THUMBS); ++i) context.poll_one();
  ASSERT_TRUE(shownReaction(message, THUMBS));
  EXPECT_EQ(shownReaction(message, THUMBS)->me, std::optional(true));
  EXPECT_EQ(reactors(message, THUMBS), std::vector<Snowflake>{me});

  testing::runLoop(
      context, scheduler, [&] { return started.done(); },
      [&] { return scheduler.nextDueMs() && *scheduler.nextDueMs() - scheduler.nowMs() <= 5000; });
  started.get();
  EXPECT_EQ(recorder.waits, c.waits);
  EXPECT_EQ(requests("PUT", "/reactions/").size(), c.requests);
  if (c.kept) {
    ASSERT_TRUE(shownReaction(message, THUMBS));
    EXPECT_EQ(shownReaction(message, THUMBS)->count, 1);
    EXPECT_EQ(reactors(message, THUMBS), std::vector<Snowflake>{me});
  } else {
    EXPECT_FALSE(shownReaction(message, THUMBS));
    EXPECT_TRUE(reactors(message, THUMBS).empty());
  }
  if (c.dialog) {
    ASSERT_EQ(core->dialogs().dialogs().size(), 1u);
    EXPECT_EQ(core->dialogs().dialogs().front().title, c.dialog->first);
    EXPECT_EQ(core->dialogs().dialogs().front().text, c.dialog->second);
  } else {
    EXPECT_TRUE(core->dialogs().dialogs().empty());
  }
  // Nothing is left waiting to go out again.
  scheduler.advanceBy(60'000);
  for (int i = 0; i < 20; ++i) context.poll();
  EXPECT_EQ(requests("PUT", "/reactions/").size(), c.requests);
}

const ReactionCase REACTION_CASES[] = {
    {"TwoRateLimitsThenSuccess",
     R"({"method": "PUT", "path": "/api/v1/channels/*/messages/*/reactions/*/*",
         "kind": "rate_limit", "retry_after": 0.5, "times": 2})",
     {1000, 2000},
     3,
     true,
     std::nullopt},
    {"TimedOut",
     R"({"method": "PUT", "path": "/api/v1/channels/*/messages/*/reactions/*/*", "kind": "status",
         "status": 403, "code": "COMMUNICATION_DISABLED", "times": 1})",
     {},
     1,
     false,
     std::pair<std::string, std::string>{"",
                                         "You can't add new reactions while you're on timeout."}},
    {"FeatureDisabled",
     R"({"method": "PUT", "path": "/api/v1/channels/*/messages/*/reactions/*/*", "kind": "status",
         "status": 403, "code": "FEATURE_TEMPORARILY_DISABLED", "times": 1})",
     {},
     1,
     false,
     std::pair<std::string, std::string>{
         "Feature Temporarily Disabled",
         "This feature has been temporarily disabled. Please try again later."}},
    // Four requests a run (the first and three retries), each run again after retry_after
    // (1 s) at most twice: twelve requests, then the reaction goes away.
    {"RateLimitedForever",
     R"({"method": "PUT", "path": "/api/v1/channels/*/messages/*/reactions/*/*",
         "kind": "rate_limit", "retry_after": 1})",
     {1000, 2000, 4000, 1000, 1000, 2000, 4000, 1000, 1000, 2000, 4000},
     12,
     false,
     std::nullopt},
};
INSTANTIATE_TEST_SUITE_P(Table, ReactionAdd, ::testing::ValuesIn(REACTION_CASES),
                         [](const auto& c) { return std::string(c.param.name); });

// The service's limit of emojis on one message is told to the user, and the reaction goes.
TEST_F(ReactionsAndPinsTest, AHeavyMessageRefusesAnotherEmoji) {
  const auto message = newestMessage();
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(asUser(GRACE_TOKEN, "PUT",
                     messagePath(message) + "/reactions/e" + std::to_string(i) + "/@me"),
              204u);
  }
  finish(reactions.addReaction(GENERAL, message, THUMBS));
  EXPECT_EQ(dialogTitles(), std::vector<std::string>{"Whoa, this is heavy"});
  EXPECT_EQ(core->dialogs().dialogs().front().text,
            "This is one heavy message. Some reactions need to be removed before you can add "
            "more.");
  EXPECT_FALSE(shownReaction(message, THUMBS));
}

// A custom emoji goes out as encodeURIComponent writes it, with the gateway session's id; another
// client of the channel hears of it.
TEST_F(ReactionsAndPinsTest, ACustomEmojiGoesOutEncodedAndOthersHearOfIt) {
  // Grace's own client, on the same loop.
  auto graceStorage = AppStorage::inMemory();
  ClientCore::Options options;
  options.clientOrigin = instance.origin();
  ClientCore grace(context, scheduler, *graceStorage, nullptr, std::move(options));
  await(grace.runtimeConfig().connectToEndpoint(instance.origin()));
  await(grace.start());
  await(grace.loginFlow().passwordLogin("grace@nerix.test", "grace-dev-password"));
  run([&] { return grace.initialization().isReady(); });

  const auto message = newestMessage();
  finish(reactions.addReaction(GENERAL, message, PARTY));
  const auto puts = requests("PUT", "/reactions/");
  ASSERT_EQ(puts.size(), 1u);
  ASSERT_TRUE(core->gateway().sessionId());
  EXPECT_EQ(puts[0].target, messagePath(message) + "/reactions/party%3A42/@me?session_id=" +
                                *core->gateway().sessionId());

  const auto me = *core->users().currentUserId();
  run([&] { return !grace.messageReactions().getReactions(message, PARTY).empty(); });
  EXPECT_EQ(grace.messageReactions().getReactions(message, PARTY).front()->id(), me);
  // Ada's own client shows it once, whatever the echo.
  EXPECT_EQ(shownReaction(message, PARTY)->count, 1);
}

// Who reacted comes from the service, as many as asked for; a failure marks the entry and reaches
// the caller.
TEST_F(ReactionsAndPinsTest, WhoReactedIsFetchedUpToTheLimit) {
  const auto message = newestMessage();
  ASSERT_EQ(asUser(GRACE_TOKEN, "PUT", messagePath(message) + "/reactions/%F0%9F%91%8D/@me"), 204u);
  finish(reactions.addReaction(GENERAL, message, THUMBS));

  EXPECT_EQ(finish(reactions.fetchReactionUsers(GENERAL, message, THUMBS, 1)).size(), 1u);
  EXPECT_EQ(requests("GET", "/reactions/").back().target,
            messagePath(message) + "/reactions/%F0%9F%91%8D?limit=1");
  const auto all = finish(reactions.fetchReactionUsers(GENERAL, message, THUMBS));
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(core->messageReactions().getFetchStatus(message, THUMBS), FetchStatus::SUCCESS);
  EXPECT_EQ(core->messageReactions().getReactions(message, THUMBS).size(), 2u);
  for (const auto& user : all) EXPECT_TRUE(core->users().getUser(user->id()));

  addFault(R"({"method": "GET", "path": "/api/v1/channels/*/messages/*/reactions/*",
               "kind": "status", "status": 500, "times": 1})");
  EXPECT_ANY_THROW(finish(reactions.fetchReactionUsers(GENERAL, message, THUMBS)));
  EXPECT_EQ(core->messageReactions().getFetchStatus(message, THUMBS), FetchStatus::ERROR);
}

// Pins come 25 at a time, the next page before the oldest pin held; loading the first page again
// starts over instead of adding it twice.
TEST_F(ReactionsAndPinsTest, PinsLoadPageByPageAndAFetchAgainStartsOver) {
  auto ids = historyIds(27);
  pinOverRest(ids);
  auto& pins = core->channelPins();
  finish(core->pinActions().fetchPins(GENERAL));
  EXPECT_EQ(pins.getPins(GENERAL).size(), 25u);
  EXPECT_TRUE(pins.getHasMore(GENERAL));
  EXPECT_TRUE(pins.isFetched(GENERAL));

  const auto oldest = *pins.getOldestPinnedAt(GENERAL);
  finish(core->pinActions().loadMorePins(GENERAL));
  EXPECT_FALSE(pins.getHasMore(GENERAL));
  // Newest pin first: the last one pinned leads.
  std::reverse(ids.begin(), ids.end());
  EXPECT_EQ(shownPins(), ids);
  const auto gets = requests("GET", "/messages/pins");
  ASSERT_EQ(gets.size(), 3u);  // the rig's own look-up, then the two pages
  EXPECT_EQ(gets[1].target, "/api/v1/channels/" + GENERAL.toString() + "/messages/pins?limit=25");
  EXPECT_NE(gets[2].target.find("&before=" + oldest.substr(0, 10)), std::string::npos)
      << gets[2].target;

  // Nothing more to load: no request.
  finish(core->pinActions().loadMorePins(GENERAL));
  EXPECT_EQ(requests("GET", "/messages/pins").size(), 3u);
  finish(core->pinActions().fetchPins(GENERAL));
  EXPECT_EQ(pins.getPins(GENERAL).size(), 25u);
  EXPECT_TRUE(pins.getHasMore(GENERAL));
}

// A pins update (another user pinned) empties the list; the next load starts from the first page
// and shows the new pin first.
TEST_F(ReactionsAndPinsTest, APinsUpdateEmptiesTheListForAFreshLoad) {
  const auto ids = historyIds(3);
  pinOverRest({ids[2], ids[1]});
  auto& pins = core->channelPins();
  finish(core->pinActions().fetchPins(GENERAL));
  ASSERT_EQ(pins.getPins(GENERAL).size(), 2u);

  pinOverRest({ids[0]}, GRACE_TOKEN);
  EXPECT_TRUE(pins.getPins(GENERAL).empty());
  EXPECT_FALSE(pins.isFetched(GENERAL));
  EXPECT_TRUE(pins.getHasMore(GENERAL));
  EXPECT_TRUE(pins.getState(GENERAL).lastPinTimestamp);

  finish(core->pinActions().fetchPins(GENERAL));
  EXPECT_EQ(shownPins(), (std::vector<Snowflake>{ids[0], ids[1], ids[2]}));
}

// A load that fails, however it fails, ends loading with the error and no more pages; the next
// load succeeds and clears it.
TEST_F(ReactionsAndPinsTest, AFailedLoadEndsLoadingWithTheError) {
  const char* faults[] = {
      R"({"method": "GET", "path": "/api/v1/channels/*/messages/pins", "kind": "status",
          "status": 500, "times": 1})",
      R"({"method": "GET", "path": "/api/v1/channels/*/messages/pins", "kind": "respond",
          "status": 200, "body": {"items": "nope", "has_more": true}, "times": 1})",
      R"({"method": "GET", "path": "/api/v1/channels/*/messages/pins", "kind": "respond",
          "status": 200, "body": {"items": [{"message": 7}], "has_more": true}, "times": 1})",
  };
  auto& pins = core->channelPins();
  for (const auto* fault : faults) {
    addFault(fault);
    finish(core->pinActions().fetchPins(GENERAL));
    const auto state = pins.getState(GENERAL);
    EXPECT_FALSE(state.isLoading) << fault;
    EXPECT_TRUE(state.fetched) << fault;
    EXPECT_FALSE(state.hasMore) << fault;
    EXPECT_EQ(state.error, std::optional<std::string>("fetch_error")) << fault;
  }
  finish(core->pinActions().fetchPins(GENERAL));
  EXPECT_FALSE(pins.getState(GENERAL).error);
}

// Pin changes that fail only tell the user.
TEST_F(ReactionsAndPinsTest, PinChangesThatFailTellTheUser) {
  struct Case {
    bool pin;
    const char* fault;
    const char* title;
    const char* text;
  };
  const Case cases[] = {
      {true,
       R"({"method": "PUT", "path": "/api/v1/channels/*/pins/*", "kind": "status", "status": 403,
           "code": "CANNOT_SEND_MESSAGES_TO_USER", "times": 1})",
       "Failed to pin message", "You cannot interact with this user right now."},
      {false,
       R"({"method": "DELETE", "path": "/api/v1/channels/*/pins/*", "kind": "status",
           "status": 500, "times": 1})",
       "Failed to unpin message", "Something went wrong. Please try again later."},
  };
  const auto message = newestMessage();
  for (const auto& c : cases) {
    core->dialogs().clear();
    addFault(c.fault);
    finish(c.pin ? core->pinActions().pinMessage(GENERAL, message)
                 : core->pinActions().unpinMessage(GENERAL, message));
    ASSERT_EQ(core->dialogs().dialogs().size(), 1u) << c.title;
    EXPECT_EQ(core->dialogs().dialogs().front().title, c.title);
    EXPECT_EQ(core->dialogs().dialogs().front().text, c.text);
  }
  EXPECT_TRUE(core->channelPins().getPins(GENERAL).empty());
}

}  // namespace
}  // namespace nerix
