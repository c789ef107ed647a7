// Navigation in the client core as the window runs it, against a real local instance: sign-in
// redirects around a deep path, the last location after READY, a route that loads its channel,
// links and received deep links opening in place.
#include <gtest/gtest.h>

#include <boost/json/object.hpp>
#include <map>
#include <mutex>

#include "ClientCore.hpp"
#include "actions/LoginFlow.hpp"
#include "lib/AppStorage.hpp"
#include "lib/NativeBridge.hpp"
#include "lib/StorageKeys.hpp"
#include "lib/router/Router.hpp"
#include "stores/InitializationStore.hpp"
#include "stores/LocationStore.hpp"
#include "stores/MessageStore.hpp"
#include "stores/NavigationStore.hpp"
#include "stores/RuntimeConfigStore.hpp"
#include "stores/SelectedChannelStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/gateway/GatewayConnectionStore.hpp"
#include "support/AwaitableRunner.hpp"
#include "support/InstanceProcess.hpp"
#include "support/LoopRunner.hpp"

namespace nerix {
namespace {

using testing::Started;

// The tests rely on the local instance serving these ids as a guild, a category in it and a text
// channel in it, with messages the signed-in account can read.
const Snowflake LOUNGE(1224327403929600000ULL);
const Snowflake TEXT_CHANNELS(1224327655587840000ULL);
const Snowflake GENERAL(1224327907246080000ULL);

// The channel view's address is guild then channel, "/channels/<LOUNGE>/<GENERAL>"; tests add a
// query or fragment to it and compare it with the router's href.
std::string generalPath() {
  return "/channels/" + LOUNGE.toString() + "/" + GENERAL.toString();
}

// The shell's side of the bridge as far as events go: it accepts listeners and lets the test
// emit events to them.
class EventBridge final : public NativeBridge {
 public:
  // Only the event plugin's listen command succeeds, answering with a new id on each call (1, 2,
  // ...); every other command gets a failed reply with a message.
  void invoke(std::string command, boost::json::object, Reply reply) override {
    if (command == "plugin:event|listen") {
      reply(true, boost::json::value(++nextEventId_));
    } else {
      reply(false, boost::json::value("not supported here"));
    }
  }
  // Handler ids count up from 1, and each callback is kept until unregisterCallback erases it.
  std::uint64_t transformCallback(Callback callback) override {
    callbacks_.emplace(++nextHandler_, std::move(callback));
    return nextHandler_;
  }
  void unregisterCallback(std::uint64_t id) override { callbacks_.erase(id); }
  boost::json::object osFacts() const override { return {}; }

  // Every registered callback gets the same envelope whatever it listened for, in handler id order
  // since the map is ordered, so picking out the event by name is left to the receiver.
  void emit(const std::string& event, boost::json::value payload) {
    for (const auto& [id, callback] : callbacks_) {
      callback(boost::json::object{{"event", event}, {"id", 1}, {"payload", payload}});
    }
  }

 private:
  // Both counters are pre-incremented, so the first id handed out is 1, never 0.
  std::uint64_t nextEventId_ = 0;
  std::uint64_t nextHandler_ = 0;
  std::map<std::uint64_t, Callback> callbacks_;
};

// Each test builds its own instance process, loop, manual clock, in-memory storage and core;
// members are destroyed in reverse order, so the core goes before the storage, scheduler, context
// and instance it uses.
class ClientCoreNavigationTest : public ::testing::Test {
 protected:
  // With windowNavigation false the core keeps startPath and is not sent to the login page at
  // start (see the last test); a bridge is only given when a test needs to emit shell events.
  void makeCore(const std::string& startPath, bool windowNavigation = true,
                std::shared_ptr<NativeBridge> bridge = nullptr) {
    ClientCore::Options options;
    options.clientOrigin = instance.origin();
    options.startPath = startPath;
    options.windowNavigation = windowNavigation;
    options.nativeBridge = std::move(bridge);
    core = std::make_unique<ClientCore>(context, scheduler, *storage, nullptr, std::move(options));
    // The endpoint is connected and awaited before start, so start already knows the instance's
    // origin.
    await(core->runtimeConfig().connectToEndpoint(instance.origin()));
    await(core->start());
  }

  template <typename T>
  T await(boost::asio::awaitable<T> work) {
    return testing::awaitOnLoop(context, scheduler, std::move(work));
  }
  void run(const std::function<bool()>& done) { testing::runLoop(context, scheduler, done); }
  std::string href() const { return core->router().state().location.href(); }
  void signIn() { await(core->loginFlow().passwordLogin("ada@nerix.test", "ada-dev-password")); }
  // True only once the channel's cached window exists, has finished loading and holds at least one
  // message; a window that is still loading or empty does not count.
  bool generalLoaded() const {
    const auto window = core->messages().getCachedMessages(GENERAL);
    return window && window->ready() && window->length() > 0;
  }

  testing::InstanceProcess instance;
  boost::asio::io_context context;
  ManualScheduler scheduler{1'700'000'000'000};
  std::unique_ptr<AppStorage> storage = AppStorage::inMemory();
  std::unique_ptr<ClientCore> core;
};

TEST_F(ClientCoreNavigationTest, ASignedOutDeepPathGoesToTheLoginPageAndBackAfterSigningIn) {
  makeCore(generalPath() + "?x=1");
  run([&] { return core->currentPath() == "/login"; });
  // The whole path with its query is encoded into the single redirect_to component, so "?x=1"
  // survives the trip through the login page.
  EXPECT_EQ(href(), "/login?redirect_to=" + LocationUtils::encodeComponent(generalPath() + "?x=1"));

  signIn();
  // The wait needs both the exact address back, query included, and the channel's messages loaded.
  run([&] { return href() == generalPath() + "?x=1" && generalLoaded(); });
  EXPECT_EQ(core->selectedChannel().currentChannelId(), GENERAL);
  EXPECT_EQ(core->selectedGuild().selectedGuildId(), LOUNGE);
  EXPECT_EQ(core->navigation().contextName(), "guild");
  // READY arriving later must not move the address away from the one the redirect restored; the
  // last location is stored without the query.
  run([&] { return core->initialization().isReady(); });
  EXPECT_EQ(href(), generalPath() + "?x=1");
  EXPECT_EQ(core->locations().lastLocation(), generalPath());
}

TEST_F(ClientCoreNavigationTest, ReadyRestoresTheLastLocationAndTheRouteLoadsItsChannel) {
  // The persisted form is seeded before the core is built so the location store reads it at
  // construction; "__mps__" with a version is the shape the persistence layer loads.
  boost::json::object saved{{"lastLocation", generalPath()},
                            {"lastMobileLayoutState", nullptr},
                            {"__mps__", boost::json::object{{"version", 1}}}};
  storage->setJSON(std::string(StorageKeys::LOCATION_STORE), saved);
  makeCore("/channels/@me");
  run([&] { return core->currentPath() == "/login"; });
  signIn();
  run([&] { return core->currentPath() == "/channels/@me"; });
  EXPECT_EQ(core->locations().lastLocation(), generalPath()) << "kept until READY decides";

  // Once READY is handled the saved location replaces "/channels/@me", and the route then loads
  // that channel's messages.
  run([&] { return core->initialization().isReady() && core->currentPath() == generalPath(); });
  run([&] { return generalLoaded(); });
  EXPECT_EQ(core->selectedChannel().currentChannelId(), GENERAL);
  // Restoring the location leaves no forward entry behind.
  EXPECT_FALSE(core->router().canGoForward());
  EXPECT_EQ(core->locations().lastLocation(), generalPath());

  // The user moves on; the last location follows.
  core->navigation().navigateToDM();
  // The last location follows navigation only after the loop runs, hence the wait rather than a
  // direct check.
  run([&] { return core->locations().lastLocation() == "/channels/@me"; });
  EXPECT_TRUE(core->navigation().back());
  EXPECT_EQ(core->currentPath(), generalPath());
  EXPECT_TRUE(core->navigation().forward());
  EXPECT_EQ(core->currentPath(), "/channels/@me");
}

TEST_F(ClientCoreNavigationTest, ACategoryOpensItsGuildAndLinksToClientPathsOpenInPlace) {
  makeCore("/channels/@me", false);
  signIn();
  run([&] { return core->initialization().isReady(); });

  // Passing a category as the channel opens the guild alone, e.g. "/channels/<LOUNGE>", not a
  // channel path.
  core->navigation().navigateToGuild(LOUNGE.toString(), TEXT_CHANNELS);
  EXPECT_EQ(href(), "/channels/" + LOUNGE.toString());
  EXPECT_EQ(core->selectedGuild().selectedGuildId(), LOUNGE);

  // A link under this client's web-app base URL opens in place and keeps its fragment.
  EXPECT_TRUE(core->openLink(core->runtimeConfig().webAppBaseUrl() + generalPath() + "#m"));
  EXPECT_EQ(href(), generalPath() + "#m");
  run([&] { return generalLoaded(); });
  EXPECT_TRUE(core->openLink("nerix://channels/@me"));
  EXPECT_EQ(href(), "/channels/@me");
  // A link to another origin or another scheme returns false and leaves the address as it was.
  EXPECT_FALSE(core->openLink("https://elsewhere.example/channels/@me"));
  EXPECT_FALSE(core->openLink("mailto:someone@example.com"));
  EXPECT_EQ(href(), "/channels/@me");
}

TEST_F(ClientCoreNavigationTest, LinksTheShellReceivesOpenInPlace) {
  const auto bridge = std::make_shared<EventBridge>();
  makeCore("/channels/@me", false, bridge);
  signIn();
  run([&] { return core->initialization().isReady(); });
  // The first link is to another origin; the test only waits for the address to become the channel
  // path named by the second.
  bridge->emit("desktop:deep-link", boost::json::array{"https://elsewhere.example/x",
                                                       "nerix://" + generalPath().substr(1)});
  run([&] { return core->currentPath() == generalPath(); });
  run([&] { return generalLoaded(); });
}

TEST_F(ClientCoreNavigationTest, TheCommandLineSetUpNeitherRedirectsNorStartsTheGateway) {
  makeCore("/channels/@me", false);
  // Signed out with windowNavigation off, the start path stands and no gateway socket is opened.
  EXPECT_EQ(core->currentPath(), "/channels/@me");
  EXPECT_FALSE(core->gateway().hasSocket());
  // A signed-out session entering the signed-in part still meets its guard.
  core->navigation().navigateTo("/connection-callback");
  core->navigation().navigateTo("/channels/@me/5");
  // Only the path is compared, so any redirect_to query on the login address is not checked here.
  EXPECT_EQ(core->currentPath(), "/login");
}

}  // namespace
}  // namespace nerix
