// The view models over the client core as the programs build it, against a real local instance:
// what they publish after READY and after live events, and the actions the page sends.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>
#include <set>
#include <vector>

#include "ClientCore.hpp"
#include "actions/LoginFlow.hpp"
#include "components/ClientViews.hpp"
#include "components/ViewSink.hpp"
#include "components/ViewText.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/Base64.hpp"
#include "lib/HttpClient.hpp"
#include "lib/NerixError.hpp"
#include "stores/DraftStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"

namespace nerix {
namespace {

namespace json = boost::json;
using testing::Started;

const std::string LOUNGE = "1224327403929600000";
const std::string GENERAL = "1224327907246080000";

// True only when the row carries a "state" field equal to the given text; rows without one, such
// as date separators, give false instead of throwing the way at() would.
bool hasState(const json::object& row, std::string_view state) {
  const auto* value = row.if_contains("state");
  return value && value->as_string() == state;
}

// Keeps every update and the latest state of each view, rows applied as the page applies them.
class RecordingSink final : public ViewSink {
 public:
  // The update is copied into updates first because it is moved into latest at the end. For the
  // messages view it is replayed on messageRows in a fixed order: a reset clears the map, removed
  // ids are erased, then rows are upserted by id. A row that is both removed and re-sent in one
  // update therefore survives. latest keeps only the last update per view, not a merged state.
  void publish(json::object update) override {
    const std::string view(update.at("view").as_string());
    updates.push_back(update);
    if (view == "messages") {
      auto& rows = messageRows;
      if (update.contains("reset")) rows.clear();
      if (const auto* removed = update.if_contains("removed")) {
        for (const auto& id : removed->as_array()) rows.erase(std::string(id.as_string()));
      }
      // Every messages update must carry a rows array, even an empty one, or at() throws here.
      for (const auto& row : update.at("rows").as_array()) {
        rows[std::string(row.at("id").as_string())] = row.as_object();
      }
    }
    latest[view] = std::move(update);
  }
  // Counts the updates published for one view over the whole test, so a test can show that several
  // changes in one frame were published once.
  std::size_t countOf(std::string_view view) const {
    return std::count_if(updates.begin(), updates.end(),
                         [&](const json::object& u) { return u.at("view").as_string() == view; });
  }
  // Every update in publish order, the only record of which rows were sent again after a given
  // point.
  std::vector<json::object> updates;
  // The last update per view name, replaced wholesale on each publish, so references into it go
  // stale after the next publish.
  std::map<std::string, json::object> latest;
  // Message rows keyed by id as the page would hold them after applying every messages update so
  // far.
  std::map<std::string, json::object> messageRows;
};

// Each test gets a fresh core over in-memory storage and a manual clock. The core is connected to
// the instance and started before the test body runs, so every test begins from the startup
// outcome, which is signed out.
class ViewModelsTest : public ::testing::Test {
 protected:
  ViewModelsTest() {
    ClientCore::Options options;
    // The core is told the instance origin, which the link test relies on to treat links to that
    // origin as routes inside the window.
    options.clientOrigin = instance.origin();
    core = std::make_unique<ClientCore>(context, scheduler, *storage, nullptr, std::move(options));
    // The views are attached before the core connects and starts so they follow its changes from
    // the beginning. The startup outcome is handed to them once start() returns.
    views = std::make_unique<ClientViews>(*core, sink);
    // The endpoint has to be set before start(), which runs against it.
    await(core->runtimeConfig().connectToEndpoint(instance.origin()));
    views->setStartupOutcome(await(core->start()));
  }

  // Drives the coroutine on the shared io_context and scheduler until it finishes and returns its
  // value. Exceptions from the work reach the caller, which is how the tests see ValidationError
  // from actions.
  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    return testing::awaitOnLoop(context, scheduler, std::move(work));
  }
  // Turns the loop until done returns true, so a predicate that also advances the clock lets
  // timers fire between checks.
  void run(const std::function<bool()>& done) { testing::runLoop(context, scheduler, done); }
  // Runs until the views settled: the frame's timer fired and nothing else is due.
  void settle() {
    // 20 ms is the step every test uses to let the views' frame timer fire before publishing.
    scheduler.advanceBy(20);
    run([] { return true; });
  }
  // Sends one page action and returns its result. args defaults to null for actions such as back,
  // forward and pins.close that take none.
  json::value act(std::string action, json::value args = nullptr) {
    return await(views->handleAction(std::move(action), std::move(args)));
  }
  // Waits on the core's own readiness rather than on a view, then settles so the READY state is
  // actually published.
  void signIn() {
    act("signIn.login",
        json::object{{"email", "ada@nerix.test"}, {"password", "ada-dev-password"}});
    run([&] { return core->initialization().isReady(); });
    settle();
  }
  // Signed in, with the Lounge's #general open and its rows published.
  void openGeneral() {
    signIn();
    act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/" + GENERAL}});
    // Each pass advances the clock 20 ms, so frames keep firing until at least one message row has
    // arrived. It does not wait for the view's ready flag.
    run([&] {
      scheduler.advanceBy(20);
      return !sink.messageRows.empty();
    });
  }
  // Posts as another user through a separate HTTP client, so the message reaches the core only
  // through its live events.
  void post(const std::string& channel, const std::string& token, const std::string& content) {
    send("POST", "/channels/" + channel + "/messages", token, json::object{{"content", content}});
  }
  void send(std::string method, const std::string& path, const std::string& token,
            json::object body) {
    // The token goes into Authorization as given, and the path is placed under the instance's
    // /api/v1 prefix.
    HttpRequestOptions request;
    request.method = std::move(method);
    request.url = instance.origin() + "/api/v1" + path;
    request.headers.emplace_back("Authorization", token);
    request.body = std::move(body);
    await(other.request(std::move(request)));
  }

  // Declared first so the instance exists when the fixture constructor reads its origin. Members
  // are destroyed in reverse order, so views goes before core, and both go before the sink and
  // storage they refer to.
  testing::InstanceProcess instance;
  boost::asio::io_context context;
  // The clock starts at a fixed millisecond count and moves only when a test advances it.
  ManualScheduler scheduler{1'700'000'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  // A transport and client apart from the core's, used for actions by other users and for instance
  // control requests.
  HttpTransport otherTransport{context, {}};
  HttpClient other{scheduler, otherTransport};
  RecordingSink sink;
  std::unique_ptr<ClientCore> core;
  std::unique_ptr<ClientViews> views;
};

TEST_F(ViewModelsTest, SigningInMovesTheAppFromSignedOutToReady) {
  // A settle is needed before reading latest, because views publish only when a frame fires.
  settle();
  EXPECT_EQ(sink.latest.at("app").at("state"), "SIGNED_OUT");
  EXPECT_EQ(sink.latest.at("signIn").at("step"), "credentials");

  act("signIn.login", json::object{{"email", "ada@nerix.test"}, {"password", "wrong password"}});
  settle();
  const auto& refused = sink.latest.at("signIn");
  // Passes if the refusal shows up either as field errors or as a form-level error; only both
  // being absent fails.
  EXPECT_FALSE(refused.at("errors").as_object().empty() && !refused.contains("formError"))
      << json::serialize(refused);

  signIn();
  const auto& app = sink.latest.at("app");
  EXPECT_EQ(app.at("state"), "READY");
  EXPECT_EQ(app.at("user").at("name"), "Ada Lovelace");
  // The rail lists the guilds in the user's order, home selected.
  const auto& rail = sink.latest.at("guildRail");
  // The rail starts with home selected because no guild route has been opened yet.
  EXPECT_TRUE(rail.at("homeSelected").as_bool());
  std::vector<std::string> names;
  // Guilds may sit at top level or inside folders, so folder members are flattened into the same
  // list before counting.
  for (const auto& item : rail.at("items").as_array()) {
    if (item.at("kind") == "guild") names.emplace_back(item.at("name").as_string());
    if (item.at("kind") == "folder") {
      for (const auto& guild : item.at("guilds").as_array()) {
        names.emplace_back(guild.at("name").as_string());
      }
    }
  }
  // Three guilds in all, whatever the folder layout is.
  EXPECT_EQ(names.size(), 3u) << json::serialize(rail);
  EXPECT_EQ(sink.latest.at("sidebar").at("kind"), "home");
}

// Files (and voice messages) are offered only where the user may attach them.
TEST_F(ViewModelsTest, TheComposerOffersFilesOnlyWhereTheyMayBeAttached) {
  signIn();
  // Ids of a second guild and one of its channels.
  const std::string club = "1224689791795200000";
  const std::string parsers = "1224690546769920000";
  // Grace, who owns the club, takes ATTACH_FILES from everyone in #parsers.
  send("PATCH", "/channels/" + parsers, "nerix-dev-session-grace",
       json::object{{"permission_overwrites",
                     json::array{json::object{
                         {"id", club}, {"type", 0}, {"allow", "0"}, {"deny", "32768"}}}}});
  act("navigate", json::object{{"path", "/channels/" + club + "/" + parsers}});
  // Earlier frames may still show the previous channel or a composer that allows attachments, so
  // the wait checks both the channel id and canAttach being false.
  run([&] {
    scheduler.advanceBy(20);
    const auto found = sink.latest.find("messages");
    if (found == sink.latest.end()) return false;
    const auto* channel = found->second.if_contains("channelId");
    const auto* composer = found->second.if_contains("composer");
    return channel && channel->is_string() && channel->get_string() == parsers && composer &&
           composer->at("canAttach") == json::value(false);
  });
  const auto& composer = sink.latest.at("messages").at("composer");
  // The composer stays enabled for text even though it offers no files.
  EXPECT_EQ(composer.at("enabled"), true);
  EXPECT_FALSE(composer.as_object().contains("voice"));
}

TEST_F(ViewModelsTest, AChannelShowsItsHistoryAndALiveMessageArrivesAsOneRowChange) {
  signIn();
  act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/" + GENERAL}});
  // Waits both for the history to be marked ready and for rows to exist, so the header and
  // composer read below belong to the loaded channel.
  run([&] {
    scheduler.advanceBy(20);
    const auto found = sink.latest.find("messages");
    return found != sink.latest.end() && found->second.at("ready").as_bool() &&
           !sink.messageRows.empty();
  });
  const auto& sidebar = sink.latest.at("sidebar");
  EXPECT_EQ(sidebar.at("kind"), "guild");
  EXPECT_EQ(sidebar.at("title"), "Nerix Lounge");
  const auto& messages = sink.latest.at("messages");
  EXPECT_EQ(messages.at("header").at("title"), "general");
  EXPECT_EQ(messages.at("composer").at("placeholder"), "Message #general");
  EXPECT_EQ(messages.at("composer").at("canAttach"), true);
  // The row count before the live post lets the wait below end only when the new message has been
  // applied.
  const auto rowsBefore = sink.messageRows.size();

  post(GENERAL, "nerix-dev-session-grace", "hello from grace");
  run([&] {
    scheduler.advanceBy(20);
    return sink.messageRows.size() > rowsBefore;
  });
  const auto& update = sink.latest.at("messages");
  // A live message must arrive as an incremental change, not as a reset that resends the whole
  // window.
  EXPECT_FALSE(update.contains("reset"));
  // Only the new message and today's date separator travel, no row that was there before.
  const auto& rows = update.at("rows").as_array();
  ASSERT_EQ(rows.size(), 2u) << json::serialize(update);
  EXPECT_EQ(rows[0].at("kind"), "separator");
  const auto& row = rows[1];
  EXPECT_EQ(row.at("author").at("name"), "Grace Hopper");
  EXPECT_EQ(row.at("content").at("c").as_array()[0], "hello from grace");
  // order lists every row id in display order, while rows holds only the changed ones; the new
  // message is last.
  EXPECT_EQ(update.at("order").as_array().back(), row.at("id"));
}

TEST_F(ViewModelsTest, ASentMessageShowsPendingThenSent) {
  openGeneral();
  // Started begins the action without waiting for it, so its intermediate state can be inspected.
  Started<json::value> sending(
      context, views->handleAction("sendMessage", json::object{{"channelId", GENERAL},
                                                               {"content", "from the window"}}));
  // The action runs up to its request: the pending copy is in the window by then.
  context.restart();
  context.poll();
  // Publishing immediately, without the frame timer, shows what the window holds while the send is
  // still in flight.
  views->flushAll();
  const auto pending = std::find_if(sink.messageRows.begin(), sink.messageRows.end(),
                                    [](auto& e) { return hasState(e.second, "SENDING"); });
  ASSERT_NE(pending, sink.messageRows.end());
  run([&] {
    scheduler.advanceBy(20);
    // Done only when the action finished, a SENT row carries the text, and no SENDING row remains.
    // The pending copy is replaced, not left beside the sent one.
    return sending.done() &&
           std::any_of(sink.messageRows.begin(), sink.messageRows.end(),
                       [](auto& e) {
                         return hasState(e.second, "SENT") &&
                                e.second.at("content").at("c").as_array()[0] == "from the window";
                       }) &&
           std::none_of(sink.messageRows.begin(), sink.messageRows.end(),
                        [](auto& e) { return hasState(e.second, "SENDING"); });
  });
}

TEST_F(ViewModelsTest, UnknownActionsAndBadArgumentsAreRefused) {
  // Validation runs even signed out: an unknown action name, a path that is not a string, a full
  // URL instead of a route, a channel id that is not numeric, and a theme value outside the
  // accepted set are all refused.
  EXPECT_THROW(act("deleteEverything"), ValidationError);
  EXPECT_THROW(act("navigate", json::object{{"path", 12}}), ValidationError);
  EXPECT_THROW(act("navigate", json::object{{"path", "https://evil.example/"}}), ValidationError);
  EXPECT_THROW(act("sendMessage", json::object{{"channelId", "x"}, {"content", "hi"}}),
               ValidationError);
  EXPECT_THROW(act("setTheme", json::object{{"theme", "neon"}}), ValidationError);
}

TEST_F(ViewModelsTest, ManyChangesInOneFramePublishOnceAndNothingWhenNothingChanged) {
  signIn();
  const auto before = sink.countOf("guildRail");
  // Ten navigations that end on home, where the rail started.
  for (int i = 0; i < 5; ++i) {
    act("navigate", json::object{{"path", "/channels/" + LOUNGE}});
    act("navigate", json::object{{"path", "/channels/@me"}});
  }
  // A single frame compares the final state with what was last published, so the rail sends
  // nothing.
  settle();
  // The rail ends as it started: nothing new to send.
  EXPECT_EQ(sink.countOf("guildRail"), before);
  act("navigate", json::object{{"path", "/channels/" + LOUNGE}});
  act("navigate", json::object{{"path", "/channels/@me"}});
  // An odd number of toggles ends on the guild, a real change, so the three navigations publish
  // exactly one rail update.
  act("navigate", json::object{{"path", "/channels/" + LOUNGE}});
  settle();
  EXPECT_EQ(sink.countOf("guildRail"), before + 1);
}

TEST_F(ViewModelsTest, LinksOpenInPlaceOrWarnFirstAndBackAndForwardRetraceThePlaces) {
  signIn();
  const auto general = "/channels/" + LOUNGE + "/" + GENERAL;
  act("navigate", json::object{{"path", "/channels/@me"}});
  // A link to the client's own origin is a place in the window.
  EXPECT_EQ(act("openLink", json::object{{"url", instance.origin() + general}}).at("outcome"),
            "route");
  EXPECT_EQ(core->currentPath(), general);
  // An unknown host warns first and names the host to trust.
  const auto warned = act("openLink", json::object{{"url", "https://unknown.example/a?b=1"}});
  EXPECT_EQ(warned.at("outcome"), "warn");
  EXPECT_EQ(warned.at("host"), "unknown.example");
  // confirmed must be a boolean; the number 1 is refused instead of being taken as true.
  EXPECT_THROW(act("openLink", json::object{{"url", "https://unknown.example/"}, {"confirmed", 1}}),
               ValidationError);

  // back returns true when there was a place to go back to. Here it returns from the routed link
  // to home.
  EXPECT_EQ(act("back"), json::value(true));
  EXPECT_EQ(core->currentPath(), "/channels/@me");
  // canGoForward lives in the app view, which publishes only after a frame.
  settle();
  EXPECT_EQ(sink.latest.at("app").at("canGoForward"), true);
  EXPECT_EQ(act("forward"), json::value(true));
  EXPECT_EQ(core->currentPath(), general);
}

TEST_F(ViewModelsTest, MessageContentIsARenderTreeWithMentionsResolvedToNames) {
  openGeneral();
  const auto me = std::string(sink.latest.at("app").at("user").at("id").as_string());
  // The content is bold text, a space and a mention of the signed-in user's own id, so the mention
  // should resolve to their name and mark the row.
  post(GENERAL, "nerix-dev-session-grace", "**hi** <@" + me + ">");
  run([&] {
    scheduler.advanceBy(20);
    return std::any_of(sink.messageRows.begin(), sink.messageRows.end(), [](auto& e) {
      // The row is found by the serialized bold node, which matches only once the content has been
      // parsed into a render tree.
      return e.second.at("kind") == "message" &&
             e.second.at("author").at("name") == "Grace Hopper" &&
             json::serialize(e.second.at("content")).find(R"({"t":"b","c":["hi"]})") !=
                 std::string::npos;
    });
  });
  const auto row = std::find_if(sink.messageRows.begin(), sink.messageRows.end(), [](auto& e) {
    return e.second.at("kind") == "message" &&
           json::serialize(e.second.at("content")).find(R"({"t":"b","c":["hi"]})") !=
               std::string::npos;
  });
  ASSERT_NE(row, sink.messageRows.end());
  // The expected tree is a bold node first, then a node between it and the mention, presumably
  // from the space, then the mention node third.
  const auto& nodes = row->second.at("content").at("c").as_array();
  EXPECT_EQ(nodes[0].at("t"), "b");
  EXPECT_EQ(nodes[0].at("c").as_array()[0], "hi");
  EXPECT_EQ(nodes[2].at("t"), "mention");
  // The mention node's v holds "@" followed by the display name, not the raw id.
  EXPECT_EQ(json::value_to<std::string>(nodes[2].at("v")),
            "@" + std::string(sink.latest.at("app").at("user").at("name").as_string()));
  // mentioned is set because the mention names the current user.
  EXPECT_EQ(row->second.at("mentioned"), true);
}

// Rows are kept between frames, but not past a change of what they show from other stores.
TEST_F(ViewModelsTest, ANewNicknameReachesTheRowsAlreadyShown) {
  openGeneral();
  post(GENERAL, "nerix-dev-session-grace", "a row to keep");
  // Returns the author name of the kept row, or an empty string while the row has not arrived.
  const auto authorOfKeptRow = [&]() -> std::string {
    for (const auto& [id, row] : sink.messageRows) {
      if (row.at("kind") == "message" &&
          json::serialize(row.at("content")).find("a row to keep") != std::string::npos) {
        return std::string(row.at("author").at("name").as_string());
      }
    }
    return {};
  };
  run([&] {
    scheduler.advanceBy(20);
    return !authorOfKeptRow().empty();
  });
  EXPECT_EQ(authorOfKeptRow(), "Grace Hopper");

  // The other user changes their own nickname in the guild. No message is touched, so the row can
  // only change through the member update.
  send("PATCH", "/guilds/" + LOUNGE + "/members/@me", "nerix-dev-session-grace",
       json::object{{"nick", "Amazing Grace"}});
  run([&] {
    scheduler.advanceBy(20);
    // The row already shown must be published again with the new name, which proves cached rows do
    // not outlive a change in the member data.
    return authorOfKeptRow() == "Amazing Grace";
  });
  EXPECT_EQ(authorOfKeptRow(), "Amazing Grace");
}

// The composer's state through the page's actions: a draft that waits while the user is away, a
// reply that travels with the next send, and the user's last message edited in place.
TEST_F(ViewModelsTest, DraftsRepliesAndEditsGoThroughTheCoresComposerState) {
  signIn();
  const auto general = "/channels/" + LOUNGE + "/" + GENERAL;
  act("navigate", json::object{{"path", general}});
  run([&] {
    scheduler.advanceBy(20);
    return !sink.messageRows.empty();
  });
  post(GENERAL, "nerix-dev-session-grace", "answer me");
  const auto rowWith = [&](std::string_view text) -> const json::object* {
    for (const auto& [id, row] : sink.messageRows) {
      if (row.at("kind") == "message" &&
          json::serialize(row.at("content")).find(text) != std::string::npos) {
        return &row;
      }
    }
    return nullptr;
  };
  run([&] {
    scheduler.advanceBy(20);
    return rowWith("answer me") != nullptr;
  });
  const json::value parentId = rowWith("answer me")->at("id");
  // A message by another user carries no own flag, which the send later checks to tell the user's
  // own row apart.
  EXPECT_FALSE(rowWith("answer me")->contains("own"));

  // The reply target and the draft text are both set on the core before the user leaves the
  // channel.
  act("message.reply", json::object{{"channelId", GENERAL}, {"messageId", parentId}});
  act("composer.draft", json::object{{"channelId", GENERAL}, {"text", "my reply"}});
  // Away and back: the draft and the reply wait in the core.
  act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/1224328158904320000"}});
  settle();
  act("navigate", json::object{{"path", general}});
  settle();
  const auto& composer = sink.latest.at("messages").at("composer");
  ASSERT_TRUE(composer.as_object().contains("reply")) << json::serialize(composer);
  EXPECT_EQ(composer.at("draft"), "my reply");
  EXPECT_EQ(composer.at("reply").at("author"), "Grace Hopper");
  // mentioning is true here without any action having set it.
  EXPECT_EQ(composer.at("reply").at("mentioning"), true);

  act("sendMessage", json::object{{"channelId", GENERAL}, {"content", "my reply"}});
  run([&] {
    scheduler.advanceBy(20);
    const auto* row = rowWith("my reply");
    // The wait ends only when the sent row is SENT and marked own, so the composer checks below
    // see the state after the send completed.
    return row && row->at("state") == "SENT" && row->contains("own");
  });
  EXPECT_EQ(rowWith("my reply")->at("reply").at("author"), "Grace Hopper");
  // Once a send goes out, the reply target is cleared from the composer and the draft for the
  // channel is emptied in the draft store.
  EXPECT_FALSE(sink.latest.at("messages").at("composer").as_object().contains("reply"));
  EXPECT_FALSE(core->drafts().getDraft(Snowflake::parse(GENERAL).value()).size());

  // editLast chooses the user's latest message in the channel, which is the reply just sent.
  act("message.editLast", json::object{{"channelId", GENERAL}});
  settle();
  // The row being edited carries its current text in editing, ready for an inline editor.
  EXPECT_EQ(rowWith("my reply")->at("editing"), "my reply");
  const json::value mineId = rowWith("my reply")->at("id");
  act("message.saveEdit",
      json::object{{"channelId", GENERAL}, {"messageId", mineId}, {"content", "my better reply"}});
  run([&] {
    scheduler.advanceBy(20);
    const auto* row = rowWith("my better reply");
    // After the save the edit field is gone and an edited marker appears, both on the same row.
    return row && !row->contains("editing") && row->contains("edited");
  });
}

// A relative time in a message reads as the clock moves; rows without one are not sent again.
TEST_F(ViewModelsTest, ARelativeTimeInAMessageFollowsTheClockAndOnlyItsRowIsSentAgain) {
  openGeneral();
  // A minute short of three days ago: "two days ago" until the clock passes it.
  const auto seconds = scheduler.nowMs() / 1000 - 3 * 86'400 + 60;
  post(GENERAL, "nerix-dev-session-grace", "see you <t:" + std::to_string(seconds) + ":R>");
  const auto liveRow = [&]() -> const json::object* {
    for (const auto& [id, row] : sink.messageRows) {
      if (row.at("kind") == "message" &&
          json::serialize(row.at("content")).find("see you") != std::string::npos) {
        return &row;
      }
    }
    return nullptr;
  };
  // Time moves only when the loop is idle, so network answers (the heartbeat's too) come first.
  const auto whenIdle = [] { return true; };
  testing::runLoop(
      context, scheduler, [&] { return liveRow() != nullptr; }, whenIdle);
  // The serialized content is kept as text to compare after the clock moves, since the row object
  // is replaced by later updates.
  const auto before = json::serialize(liveRow()->at("content"));
  const auto id = liveRow()->at("id");
  // Only updates published from here on are checked for resent rows.
  const auto updatesBefore = sink.updates.size();

  // Past the boundary as the client's clock ticks, second by second.
  const auto boundaryMs = (seconds + 3 * 86'400) * 1000;
  testing::runLoop(
      context, scheduler, [&] { return scheduler.nowMs() > boundaryMs + 1000; }, whenIdle);
  settle();
  EXPECT_NE(before.find("two days ago"), std::string::npos) << before;
  const auto after = json::serialize(liveRow()->at("content"));
  EXPECT_NE(after.find("3 days ago"), std::string::npos) << after;
  // Every messages update since the snapshot may carry only the live row. Any other id means a row
  // without a relative time was rebuilt needlessly.
  for (std::size_t i = updatesBefore; i < sink.updates.size(); ++i) {
    const auto& update = sink.updates[i];
    if (update.at("view") != "messages") continue;
    for (const auto& row : update.at("rows").as_array()) {
      EXPECT_EQ(row.at("id"), id) << "a row without a relative time was sent again";
    }
  }
}

TEST(ViewTextTest, IdsMadeAtRoundTimesStillSpreadOverTheAvatarColours) {
  std::set<int> colours;
  for (std::uint64_t second = 0; second < 64; ++second) {
    // Sixty-four ids whose time parts are exactly one second apart, built by shifting millisecond
    // values left 22 bits.
    colours.insert(ViewText::colorIndex(Snowflake((1'700'000'000'000ULL + second * 1000) << 22)));
  }
  // All 64 ids together must hit eight distinct colour indexes.
  EXPECT_EQ(colours.size(), 8u);
}

}  // namespace
}  // namespace nerix

namespace nerix {
namespace {

TEST_F(ViewModelsTest, FilesHandedOverInPiecesJoinTheComposerAndGoWithTheMessage) {
  openGeneral();
  // The explicit length keeps the embedded zero bytes. Without it the constructor would stop at
  // the first one. The 35 bytes also explain the tile's "35.0 B".
  const std::string png("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\x04\0\0\0\x03\x08\x06\0\0\0pixels",
                        35);
  // beginFiles declares the files up front, with name, type and size, and returns one copy id per
  // file for the pieces that follow.
  const auto begun =
      act("composer.beginFiles",
          json::object{
              {"channelId", GENERAL},
              {"source", "drop"},
              {"files", json::array{json::object{
                            {"name", "cat.png"}, {"type", "image/png"}, {"size", png.size()}}}}});
  ASSERT_EQ(begun.at("ok"), true);
  const auto copy = begun.at("copies").at(0);
  // The bytes go in two base64 pieces, 20 and 15 bytes, to show that chunks are joined in order
  // under one copy id.
  for (const auto& piece : {png.substr(0, 20), png.substr(20)}) {
    EXPECT_EQ(
        act("composer.fileChunk", json::object{{"copyId", copy}, {"data", base64Encode(piece)}})
            .at("ok"),
        true);
  }
  // Finishing a copy turns it into a composer attachment and returns that attachment's id for
  // later edits.
  const auto finished = act("composer.finishFile", json::object{{"copyId", copy}});
  ASSERT_EQ(finished.at("ok"), true);
  const auto attachmentId = finished.at("attachmentId");
  act("composer.spoilerAttachment",
      json::object{{"channelId", GENERAL}, {"attachmentId", attachmentId}, {"spoiler", true}});
  settle();
  // The composer shows one tile with the display fields derived from the name, the type and the
  // joined bytes.
  const auto& tiles = sink.latest.at("messages").at("composer").at("attachments").as_array();
  ASSERT_EQ(tiles.size(), 1u);
  EXPECT_EQ(tiles[0].at("filename"), "cat.png");
  EXPECT_EQ(tiles[0].at("kind"), "image");
  EXPECT_EQ(tiles[0].at("size"), "35.0 B");
  EXPECT_EQ(tiles[0].at("extension"), "png");
  EXPECT_EQ(tiles[0].at("spoiler"), true);
  EXPECT_EQ(tiles[0].at("preview"), true);

  // Bad pieces and names are refused; a declared file beyond the limit never starts.
  EXPECT_THROW(act("composer.fileChunk", json::object{{"copyId", copy}, {"data", "not base64!"}}),
               ValidationError);
  // A filename with path separators is refused.
  EXPECT_THROW(act("composer.editAttachment", json::object{{"channelId", GENERAL},
                                                           {"attachmentId", attachmentId},
                                                           {"filename", "../etc/passwd"}}),
               ValidationError);
  // This file is refused from its declared size alone, before any bytes are sent. The refusal
  // returns ok false instead of throwing, and it raises a dialog.
  const auto tooLarge =
      act("composer.beginFiles",
          json::object{{"channelId", GENERAL},
                       {"source", "drop"},
                       {"files", json::array{json::object{
                                     {"name", "huge.iso"}, {"type", ""}, {"size", 26214401}}}}});
  EXPECT_EQ(tooLarge.at("ok"), false);
  settle();
  EXPECT_EQ(sink.latest.at("app").at("dialog").at("title"), "File size too large");
  // The dialog is dismissed by the id it was published with, so later app updates do not keep it.
  act("dialog.dismiss", json::object{{"id", sink.latest.at("app").at("dialog").at("id")}});

  // Sent without text: the pending row shows a progress card, then the sent row the image. The
  // instance holds its answer a moment, so that the send is still on its way when looked at.
  HttpRequestOptions fault;
  // A control request to the instance that delays the next message POST by 300 ms once, so the
  // SENDING state can still be seen after poll().
  fault.method = "POST";
  fault.url = instance.origin() + "/_control/faults";
  fault.body = json::object{{"method", "POST"},
                            {"path", "/api/v1/channels/*/messages"},
                            {"kind", "delay"},
                            {"delay_ms", 300},
                            {"times", 1}};
  await(other.request(std::move(fault)));
  Started<json::value> sending(
      context,
      views->handleAction("sendMessage", json::object{{"channelId", GENERAL}, {"content", ""}}));
  context.restart();
  context.poll();
  views->flushAll();
  const auto pending = std::find_if(sink.messageRows.begin(), sink.messageRows.end(),
                                    [](auto& e) { return hasState(e.second, "SENDING"); });
  ASSERT_NE(pending, sink.messageRows.end());
  // The pending row names its upload by a key, and the messages view holds progress data for that
  // key under uploads.
  const auto nonce = std::string(pending->second.at("upload").as_string());
  EXPECT_EQ(sink.latest.at("messages").at("uploads").at(nonce).at("filename"), "cat.png");
  // The attachments leave the composer as soon as the send starts; they do not wait for it to
  // finish.
  EXPECT_FALSE(sink.latest.at("messages").at("composer").as_object().contains("attachments"));
  run([&] {
    scheduler.advanceBy(20);
    return sending.done() &&
           std::any_of(sink.messageRows.begin(), sink.messageRows.end(), [](auto& e) {
             const auto* files = e.second.if_contains("attachments");
             // The sent row must carry the file marked as an image.
             return hasState(e.second, "SENT") && files &&
                    files->as_array()[0].at("filename") == "cat.png" &&
                    files->as_array()[0].at("image") == true;
           });
  });
}

}  // namespace
}  // namespace nerix

namespace nerix {
namespace {

TEST_F(ViewModelsTest, ThePinsPanelLoadsWhenOpenedAndGoesWhenClosedOrLeft) {
  openGeneral();
  const auto& order = sink.latest.at("messages").at("order").as_array();
  // The last two ids are copied into strings at once, because the next publish replaces the object
  // that order refers to.
  const std::string newest(order.back().as_string());
  const std::string older(order.at(order.size() - 2).as_string());
  // Returns an empty list while the messages view has no pins panel.
  const auto pinnedIds = [&] {
    std::vector<std::string> ids;
    const auto* pins = sink.latest.at("messages").if_contains("pins");
    if (!pins) return ids;
    for (const auto& item : pins->at("items").as_array()) {
      ids.emplace_back(item.at("id").as_string());
    }
    return ids;
  };
  // The newest message is pinned by another user before the panel opens, so the first load must
  // contain it.
  send("PUT", "/channels/" + GENERAL + "/pins/" + newest, "nerix-dev-session-grace", {});
  act("pins.open", json::object{{"channelId", GENERAL}});
  run([&] {
    // settle() inside the wait advances the clock each pass, so the panel's load and its frame can
    // complete.
    settle();
    return pinnedIds() == std::vector<std::string>{newest};
  });
  EXPECT_EQ(sink.latest.at("messages").at("pins").at("loading"), false);
  EXPECT_EQ(sink.latest.at("messages").at("pins").at("hasMore"), false);
  // Another pin while the panel is open: the update empties the list, which loads again.
  send("PUT", "/channels/" + GENERAL + "/pins/" + older, "nerix-dev-session-grace", {});
  run([&] {
    settle();
    return pinnedIds().size() == 2;
  });
  act("pins.close");
  settle();
  // Closing removes the pins key from the view entirely instead of sending an empty list.
  EXPECT_FALSE(sink.latest.at("messages").contains("pins"));
  // Left open, the panel stays with its channel: another channel opens without it.
  act("pins.open", json::object{{"channelId", GENERAL}});
  act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/1224328158904320000"}});
  act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/" + GENERAL}});
  settle();
  EXPECT_FALSE(sink.latest.at("messages").contains("pins"));
}

}  // namespace
}  // namespace nerix

namespace nerix {
namespace {

TEST_F(ViewModelsTest, AnInstantUploadGoesAtOnceAndLeavesTheComposerAlone) {
  openGeneral();
  // Declares one text file with the given source and sends all of its bytes in a single chunk. It
  // returns the copy id without finishing, since the two paths below finish differently.
  const auto handOver = [&](const std::string& source, const std::string& name,
                            const std::string& bytes) {
    const auto begun =
        act("composer.beginFiles",
            json::object{
                {"channelId", GENERAL},
                {"source", source},
                {"files", json::array{json::object{
                              {"name", name}, {"type", "text/plain"}, {"size", bytes.size()}}}}});
    const auto copy = begun.at("copies").at(0);
    act("composer.fileChunk", json::object{{"copyId", copy}, {"data", base64Encode(bytes)}});
    return copy;
  };
  // A file waits in the composer; another is dropped with Shift.
  act("composer.finishFile", json::object{{"copyId", handOver("drop", "queued.txt", "queued")}});
  const auto instant = handOver("instant", "instant.txt", "straight out");
  // The instant copy is sent as a message of its own through upload.sendInstant, with no
  // finishFile and no composer step.
  const auto sent = act("upload.sendInstant",
                        json::object{{"channelId", GENERAL}, {"copyIds", json::array{instant}}});
  EXPECT_EQ(sent.at("ok"), true);
  run([&] {
    scheduler.advanceBy(20);
    return std::any_of(sink.messageRows.begin(), sink.messageRows.end(), [](auto& e) {
      const auto* files = e.second.if_contains("attachments");
      return hasState(e.second, "SENT") && files &&
             files->as_array()[0].at("filename") == "instant.txt";
    });
  });
  // The queued file is still in the composer after the instant message was sent.
  const auto& tiles = sink.latest.at("messages").at("composer").at("attachments").as_array();
  ASSERT_EQ(tiles.size(), 1u) << "the composer keeps its own file";
  EXPECT_EQ(tiles[0].at("filename"), "queued.txt");
  EXPECT_THROW(
      act("upload.sendInstant", json::object{{"channelId", GENERAL}, {"copyIds", json::array{}}}),
      ValidationError);
}

}  // namespace
}  // namespace nerix
