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
#include "lib/HttpClient.hpp"
#include "lib/NerixError.hpp"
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

bool hasState(const json::object& row, std::string_view state) {
  const auto* value = row.if_contains("state");
  return value && value->as_string() == state;
}

// Keeps every update and the latest state of each view, rows applied as the page applies them.
class RecordingSink final : public ViewSink {
 public:
  void publish(json::object update) override {
    const std::string view(update.at("view").as_string());
    updates.push_back(update);
    if (view == "messages") {
      auto& rows = messageRows;
      if (update.contains("reset")) rows.clear();
      if (const auto* removed = update.if_contains("removed")) {
        for (const auto& id : removed->as_array()) rows.erase(std::string(id.as_string()));
      }
      for (const auto& row : update.at("rows").as_array()) {
        rows[std::string(row.at("id").as_string())] = row.as_object();
      }
    }
    latest[view] = std::move(update);
  }
  std::size_t countOf(std::string_view view) const {
    return std::count_if(updates.begin(), updates.end(),
                         [&](const json::object& u) { return u.at("view").as_string() == view; });
  }
  std::vector<json::object> updates;
  std::map<std::string, json::object> latest;
  std::map<std::string, json::object> messageRows;
};

class ViewModelsTest : public ::testing::Test {
 protected:
  ViewModelsTest() {
    ClientCore::Options options;
    options.clientOrigin = instance.origin();
    core = std::make_unique<ClientCore>(context, scheduler, *storage, nullptr, std::move(options));
    views = std::make_unique<ClientViews>(*core, sink);
    await(core->runtimeConfig().connectToEndpoint(instance.origin()));
    views->setStartupOutcome(await(core->start()));
  }

  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    return testing::awaitOnLoop(context, scheduler, std::move(work));
  }
  void run(const std::function<bool()>& done) { testing::runLoop(context, scheduler, done); }
  // Runs until the views settled: the frame's timer fired and nothing else is due.
  void settle() {
    scheduler.advanceBy(20);
    run([] { return true; });
  }
  json::value act(std::string action, json::value args = nullptr) {
    return await(views->handleAction(std::move(action), std::move(args)));
  }
  void signIn() {
    act("signIn.login",
        json::object{{"email", "ada@nerix.test"}, {"password", "ada-dev-password"}});
    run([&] { return core->initialization().isReady(); });
    settle();
  }
  void post(const std::string& channel, const std::string& token, const std::string& content) {
    HttpRequestOptions request;
    request.method = "POST";
    request.url = instance.origin() + "/api/v1/channels/" + channel + "/messages";
    request.headers.emplace_back("Authorization", token);
    request.body = json::object{{"content", content}};
    await(other.request(std::move(request)));
  }

  testing::InstanceProcess instance;
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  HttpTransport otherTransport{context, {}};
  HttpClient other{scheduler, otherTransport};
  RecordingSink sink;
  std::unique_ptr<ClientCore> core;
  std::unique_ptr<ClientViews> views;
};

TEST_F(ViewModelsTest, SigningInMovesTheAppFromSignedOutToReady) {
  settle();
  EXPECT_EQ(sink.latest.at("app").at("state"), "SIGNED_OUT");
  EXPECT_EQ(sink.latest.at("signIn").at("step"), "credentials");

  act("signIn.login", json::object{{"email", "ada@nerix.test"}, {"password", "wrong password"}});
  settle();
  const auto& refused = sink.latest.at("signIn");
  EXPECT_FALSE(refused.at("errors").as_object().empty() && !refused.contains("formError"))
      << json::serialize(refused);

  signIn();
  const auto& app = sink.latest.at("app");
  EXPECT_EQ(app.at("state"), "READY");
  EXPECT_EQ(app.at("user").at("name"), "Ada Lovelace");
  // The rail lists the guilds in the user's order, home selected.
  const auto& rail = sink.latest.at("guildRail");
  EXPECT_TRUE(rail.at("homeSelected").as_bool());
  std::vector<std::string> names;
  for (const auto& item : rail.at("items").as_array()) {
    if (item.at("kind") == "guild") names.emplace_back(item.at("name").as_string());
    if (item.at("kind") == "folder") {
      for (const auto& guild : item.at("guilds").as_array()) {
        names.emplace_back(guild.at("name").as_string());
      }
    }
  }
  EXPECT_EQ(names.size(), 3u) << json::serialize(rail);
  EXPECT_EQ(sink.latest.at("sidebar").at("kind"), "home");
}

TEST_F(ViewModelsTest, AChannelShowsItsHistoryAndALiveMessageArrivesAsOneRowChange) {
  signIn();
  act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/" + GENERAL}});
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
  const auto rowsBefore = sink.messageRows.size();

  post(GENERAL, "nerix-dev-session-grace", "hello from grace");
  run([&] {
    scheduler.advanceBy(20);
    return sink.messageRows.size() > rowsBefore;
  });
  const auto& update = sink.latest.at("messages");
  EXPECT_FALSE(update.contains("reset"));
  // Only the new message and today's date separator travel, no row that was there before.
  const auto& rows = update.at("rows").as_array();
  ASSERT_EQ(rows.size(), 2u) << json::serialize(update);
  EXPECT_EQ(rows[0].at("kind"), "separator");
  const auto& row = rows[1];
  EXPECT_EQ(row.at("author").at("name"), "Grace Hopper");
  EXPECT_EQ(row.at("content").at("c").as_array()[0], "hello from grace");
  EXPECT_EQ(update.at("order").as_array().back(), row.at("id"));
}

TEST_F(ViewModelsTest, ASentMessageShowsPendingThenSent) {
  signIn();
  act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/" + GENERAL}});
  run([&] {
    scheduler.advanceBy(20);
    return !sink.messageRows.empty();
  });
  Started<json::value> sending(
      context, views->handleAction("sendMessage", json::object{{"channelId", GENERAL},
                                                               {"content", "from the window"}}));
  // The action runs up to its request: the pending copy is in the window by then.
  context.restart();
  context.poll();
  views->flushAll();
  const auto pending = std::find_if(sink.messageRows.begin(), sink.messageRows.end(),
                                    [](auto& e) { return hasState(e.second, "SENDING"); });
  ASSERT_NE(pending, sink.messageRows.end());
  run([&] {
    scheduler.advanceBy(20);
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
  for (int i = 0; i < 5; ++i) {
    act("navigate", json::object{{"path", "/channels/" + LOUNGE}});
    act("navigate", json::object{{"path", "/channels/@me"}});
  }
  settle();
  // The rail ends as it started: nothing new to send.
  EXPECT_EQ(sink.countOf("guildRail"), before);
  act("navigate", json::object{{"path", "/channels/" + LOUNGE}});
  act("navigate", json::object{{"path", "/channels/@me"}});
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
  EXPECT_THROW(act("openLink", json::object{{"url", "https://unknown.example/"}, {"confirmed", 1}}),
               ValidationError);

  EXPECT_EQ(act("back"), json::value(true));
  EXPECT_EQ(core->currentPath(), "/channels/@me");
  settle();
  EXPECT_EQ(sink.latest.at("app").at("canGoForward"), true);
  EXPECT_EQ(act("forward"), json::value(true));
  EXPECT_EQ(core->currentPath(), general);
}

TEST_F(ViewModelsTest, MessageContentIsARenderTreeWithMentionsResolvedToNames) {
  signIn();
  act("navigate", json::object{{"path", "/channels/" + LOUNGE + "/" + GENERAL}});
  run([&] {
    scheduler.advanceBy(20);
    return !sink.messageRows.empty();
  });
  const auto me = std::string(sink.latest.at("app").at("user").at("id").as_string());
  post(GENERAL, "nerix-dev-session-grace", "**hi** <@" + me + ">");
  run([&] {
    scheduler.advanceBy(20);
    return std::any_of(sink.messageRows.begin(), sink.messageRows.end(), [](auto& e) {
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
  const auto& nodes = row->second.at("content").at("c").as_array();
  EXPECT_EQ(nodes[0].at("t"), "b");
  EXPECT_EQ(nodes[0].at("c").as_array()[0], "hi");
  EXPECT_EQ(nodes[2].at("t"), "mention");
  EXPECT_EQ(json::value_to<std::string>(nodes[2].at("v")),
            "@" + std::string(sink.latest.at("app").at("user").at("name").as_string()));
  EXPECT_EQ(row->second.at("mentioned"), true);
}

TEST(ViewTextTest, IdsMadeAtRoundTimesStillSpreadOverTheAvatarColours) {
  std::set<int> colours;
  for (std::uint64_t second = 0; second < 64; ++second) {
    colours.insert(ViewText::colorIndex(Snowflake((1'700'000'000'000ULL + second * 1000) << 22)));
  }
  EXPECT_EQ(colours.size(), 8u);
}

}  // namespace
}  // namespace nerix
