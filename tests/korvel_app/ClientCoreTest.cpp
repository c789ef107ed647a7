// The client core as the programs put it together, against a real local instance: the pieces
// that only work when the composition connects them.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <set>
#include <string_view>

#include "ClientCore.hpp"
#include "actions/LoginFlow.hpp"
#include "lib/AccountDatabase.hpp"
#include "lib/AppStorage.hpp"
#include "lib/GatewaySocket.hpp"
#include "lib/HttpClient.hpp"
#include "stores/GuildStore.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/MessageReferenceStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "stores/gateway/GatewayDispatcher.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"

namespace nerix {
namespace {

using testing::Started;

// Ids the instance is expected to hold: LOUNGE is used as a guild and GENERAL as a channel inside
// it.
const Snowflake LOUNGE(1224327403929600000ULL);
const Snowflake GENERAL(1224327907246080000ULL);

class ClientCoreTest : public ::testing::Test {
 protected:
  // Every test starts from a core that has connected to the instance and run start but is not
  // signed in; the outcome of start is not checked here.
  ClientCoreTest() {
    ClientCore::Options options;
    options.clientOrigin = instance.origin();
    // The storage and scheduler are fixture members declared before core, so they are still alive
    // when core, declared last, is destroyed first.
    core = std::make_unique<ClientCore>(context, scheduler, *storage, nullptr, std::move(options));
    await(core->runtimeConfig().connectToEndpoint(instance.origin()));
    await(core->start());
  }

  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    return testing::awaitOnLoop(context, scheduler, std::move(work));
  }
  void run(const std::function<bool()>& done) { testing::runLoop(context, scheduler, done); }

  void signIn() {
    await(core->loginFlow().passwordLogin("ada@nerix.test", "ada-dev-password"));
    // Sign-in counts as done only once initialization reports ready, not when the login request
    // returns.
    run([&] { return core->initialization().isReady(); });
  }
  // Drives the instance's control endpoint through a client with its own transport, so these
  // requests never pass through the core's HTTP client.
  void gatewayControl(const std::string& action) {
    HttpRequestOptions request;
    request.method = "POST";
    request.url = instance.origin() + "/_control/gateway";
    // boost::json::parse throws on text that is not JSON, so a malformed action fails the test at
    // once.
    request.body = boost::json::parse(action);
    await(controlClient.request(std::move(request)));
  }
  // What a session leaves behind once it ended.
  void expectSessionDataGone(const char* how) {
    // `how` labels each failure with the way the session ended.
    EXPECT_EQ(core->users().size(), 0u) << how;
    EXPECT_EQ(core->guilds().size(), 0u) << how;
    EXPECT_FALSE(core->messages().getCachedMessages(GENERAL)) << how;
    EXPECT_EQ(core->initialization().state(), InitializationStore::State::Loading) << how;
  }

  testing::InstanceProcess instance;
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  HttpTransport controlTransport{context, {}};
  HttpClient controlClient{scheduler, controlTransport};
  std::unique_ptr<ClientCore> core;
};

// Every event the service dispatches reaches a handler, except those of parts not built yet,
// named here: a handler that goes missing, or a new one, changes this list on purpose.
TEST(ClientCoreComposition, EveryDispatchEventHasItsHandler) {
  boost::asio::io_context context;
  ManualScheduler scheduler;
  const auto storage = AppStorage::inMemory();
  // Built without an instance and never started: only the dispatcher's handler registration is
  // looked at.
  ClientCore core(context, scheduler, *storage, nullptr, ClientCore::Options{});
  const std::set<std::string_view> notYetHandled{"USER_GUILD_SETTINGS_UPDATE",
                                                 "USER_NOTE_UPDATE",
                                                 "USER_CONNECTIONS_UPDATE",
                                                 "GUILD_MEMBER_LIST_UPDATE",
                                                 "CHANNEL_PINS_ACK",
                                                 "MESSAGE_ACK",
                                                 "RECENT_MENTION_DELETE",
                                                 "SAVED_MESSAGE_CREATE",
                                                 "SAVED_MESSAGE_DELETE",
                                                 "PRESENCE_UPDATE",
                                                 "PRESENCE_UPDATE_BULK",
                                                 "VOICE_SERVER_UPDATE",
                                                 "CALL_CREATE",
                                                 "CALL_UPDATE",
                                                 "CALL_DELETE",
                                                 "INVITE_CREATE",
                                                 "INVITE_DELETE",
                                                 "WEBHOOKS_UPDATE",
                                                 "FAVORITE_MEME_CREATE",
                                                 "FAVORITE_MEME_UPDATE",
                                                 "FAVORITE_MEME_DELETE"};
  std::set<std::string_view> missing;
  std::set<std::string_view> unexpected;
  // Checked both ways: a name with no handler and not on the list lands in missing, and a listed
  // name that now has a handler lands in unexpected, so the list cannot drift from the code
  // unnoticed.
  for (const auto name : GatewayDispatcher::eventNames()) {
    const bool handled = core.dispatcher().hasHandler(name);
    if (!handled && !notYetHandled.contains(name)) missing.insert(name);
    if (handled && notYetHandled.contains(name)) unexpected.insert(name);
  }
  EXPECT_TRUE(missing.empty()) << "events without a handler: " << ::testing::PrintToString(missing);
  EXPECT_TRUE(unexpected.empty()) << "handled now, take them off the list: "
                                  << ::testing::PrintToString(unexpected);
}

TEST_F(ClientCoreTest, TheSelectedGuildGoesIntoIdentifyAndSelectingAChannelLoadsIt) {
  // Selected before sign-in so the gateway socket is created with it; the check below reads it
  // back from the socket's options as the initial guild id.
  core->selectedGuild().selectGuild(LOUNGE);
  signIn();
  // The route selects the channel, as the views will.
  ASSERT_TRUE(core->gateway().socket());
  EXPECT_EQ(core->gateway().socket()->options().initialGuildId, LOUNGE.toString());

  core->navigation().navigateToGuild(LOUNGE.toString(), GENERAL);
  run([&] {
    const auto window = core->messages().getCachedMessages(GENERAL);
    // Waits for a window that exists, is ready and holds at least one message, so the load has
    // finished and returned data.
    return window && window->ready() && window->length() > 0;
  });
  EXPECT_EQ(core->selectedChannel().currentChannelId(), GENERAL);
  EXPECT_EQ(core->selectedGuild().selectedGuildId(), LOUNGE);
}

TEST_F(ClientCoreTest, ARefusedTokenTakesTheAccountsDataWithIt) {
  signIn();
  core->navigation().navigateToGuild(LOUNGE.toString(), GENERAL);
  // Loads a channel first so there is cached message data for the check after the close to find
  // gone.
  run([&] {
    const auto window = core->messages().getCachedMessages(GENERAL);
    return window && window->ready();
  });
  ASSERT_GT(core->users().size(), 0u);
  // The instance closes the gateway with code 4004; the test expects the session to end, its data
  // to be cleared and the path to move to /login.
  gatewayControl(R"({"action":"close","code":4004,"reason":"Authentication failed"})");
  // Initialization back at Loading marks the end of the session.
  run([&] { return core->initialization().state() == InitializationStore::State::Loading; });
  expectSessionDataGone("close 4004");
  EXPECT_EQ(core->currentPath(), "/login");
}

TEST_F(ClientCoreTest, AFrameTheClientCannotReadEndsTheSessionAndItsData) {
  signIn();
  ASSERT_GT(core->users().size(), 0u);
  // "not json" in base64.
  gatewayControl(R"({"action":"send_raw","binary":false,"data_base64":"bm90IGpzb24="})");
  // A frame that is not JSON ends the session the same way a refused token does, leaving no
  // session data behind.
  run([&] { return core->initialization().state() == InitializationStore::State::Loading; });
  expectSessionDataGone("undecodable frame");
}

// A page that holds a reply without its parent: the parent is fetched and shown.
TEST_F(ClientCoreTest, ALoadedPageFetchesTheParentsOfItsReplies) {
  signIn();
  // Fetched through the core's own HTTP client after sign-in; the last element of the returned
  // array is taken as the parent.
  const auto newest =
      await(core->http().get("/channels/" + GENERAL.toString() + "/messages?limit=5")).json;
  const auto& parentJson = newest.as_array().back().as_object();
  const auto parent = *Snowflake::parse(parentJson.at("id").as_string());
  // A reply built by hand whose message_reference points at the parent in the same channel, with
  // the parent's author copied over.
  auto reply = boost::json::object{
      {"id", "1300000000000000000"},
      {"channel_id", GENERAL.toString()},
      {"guild_id", LOUNGE.toString()},
      {"author", parentJson.at("author")},
      {"type", 19},
      {"content", "a reply"},
      {"timestamp", "2024-04-01T00:00:00.000Z"},
      {"message_reference",
       boost::json::object{{"message_id", parent.toString()}, {"channel_id", GENERAL.toString()}}}};
  HttpRequestOptions fault;
  fault.method = "POST";
  fault.url = instance.origin() + "/_control/faults";
  // The next GET on the channel's messages returns an array holding only the reply; times 1 limits
  // the fault to one request, so the parent's own fetch later reaches the real handler. The path
  // carries the /api/v1 prefix that the core's relative paths leave out.
  fault.body = boost::json::object{{"method", "GET"},
                                   {"path", "/api/v1/channels/" + GENERAL.toString() + "/messages"},
                                   {"kind", "respond"},
                                   {"body", boost::json::array{reply}},
                                   {"times", 1}};
  await(controlClient.request(std::move(fault)));

  // Navigating loads the page from the fault, and the reply's absent parent makes the reference
  // store fetch it.
  core->navigation().navigateToGuild(LOUNGE.toString(), GENERAL);
  run([&] {
    return core->messageReferences().getMessageReference(GENERAL, parent).state ==
           MessageReferenceStore::State::LOADED;
  });
  // The window holds only the reply; the parent came from its own request.
  EXPECT_FALSE(core->messages().getMessage(GENERAL, parent));
  // Its content matches what the direct request returned earlier, so the reference store holds the
  // parent as fetched from the instance.
  EXPECT_EQ(core->messageReferences().getMessage(GENERAL, parent)->content(),
            std::string(parentJson.at("content").as_string()));
}

}  // namespace
}  // namespace nerix
