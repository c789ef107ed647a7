// Navigation asked for by clicked notifications: repeats within 1500 ms, addresses of the
// client's own origin only, switching to the notified account first.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <stdexcept>

#include "actions/NotificationClickNavigation.hpp"
#include "korvel_app/session/AwaitHelpers.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/router/Router.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

// Stands in for the account side of NotificationClickNavigation. switchToAccount records the id in
// `switches` before it checks `failSwitch`, so a failed switch is still listed there. On success
// it makes that id the current user; on failure the current user stays as it was.
class RecordingAccounts final : public NotificationClickNavigation::Environment {
 public:
  std::optional<std::string> currentUserId() const override { return current; }
  bool canSwitchAccounts() const override { return canSwitch; }
  boost::asio::awaitable<void> switchToAccount(std::string userId) override {
    switches.push_back(userId);
    if (failSwitch) throw std::runtime_error("No account found for " + userId);
    current = userId;
    co_return;
  }
  std::vector<std::string> ownOrigins() const override {
    // The only two origins whose absolute addresses are followed; the cases in
    // OnlyAddressesOfTheClientAreFollowed are built around these two.
    return {"https://web.nerix.test", "http://127.0.0.1:49427"};
  }

  // Starts as user "1", so a click naming "1" needs no switch, while "2" or "3" does.
  std::optional<std::string> current = "1";
  bool canSwitch = true;
  bool failSwitch = false;
  std::vector<std::string> switches;
};

std::vector<RouteDefinition> anyPath() {
  std::vector<RouteDefinition> routes(2);
  routes[0].id = "__notFound";
  routes[0].path = "/__notfound";
  routes[1].id = "page";
  routes[1].path = "/*";
  return routes;
}

class NavigationNotificationClickTest : public ::testing::Test {
 protected:
  // Parses the text as JSON and passes it to the worker-message entry point, which checks the
  // message's shape before it navigates.
  void click(const std::string& json) { clicks.handleWorkerMessage(boost::json::parse(json)); }
  // Runs every ready handler, such as the account-switch coroutine, without blocking. An
  // io_context that ran out of work stays stopped and poll would do nothing, hence the restart.
  void settle() {
    if (context.stopped()) context.restart();
    while (context.poll() > 0) {
    }
  }
  std::string href() const { return router.state().location.href(); }

  boost::asio::io_context context;
  ManualScheduler scheduler;
  Router router{anyPath(), Router::Options{}};
  RecordingAccounts accounts;
  // Declared last, so the context, scheduler, router and accounts it is given are built before it
  // and destroyed after it.
  NotificationClickNavigation clicks{context.get_executor(), scheduler, router, accounts};
};

TEST_F(NavigationNotificationClickTest, ARepeatWithin1500MsIsIgnored) {
  struct Case {
    std::int64_t gapMs;
    bool navigatesAgain;
  };
  // The cases sit around the 1500 ms window. At 1499 ms the click is still a repeat; at 1500 ms it
  // is new, so the window leaves out its end.
  for (const auto& c : {Case{1000, false}, Case{1499, false}, Case{1500, true}, Case{2000, true}}) {
    router.start("/home");
    const auto message =
        R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":"https://web.nerix.test/channels/1/2/3","targetUserId":"1"})";
    click(message);
    EXPECT_EQ(href(), "/channels/1/2/3");
    // Moving away first lets the second click show whether it navigated; without this, href would
    // read the same either way.
    router.navigate("/elsewhere");
    scheduler.advanceBy(c.gapMs);
    click(message);
    EXPECT_EQ(href(), c.navigatesAgain ? "/channels/1/2/3" : "/elsewhere") << c.gapMs;
    // Another path is no repeat.
    click(R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":"/channels/1/2/4"})");
    EXPECT_EQ(href(), "/channels/1/2/4");
    // Moves virtual time well past the window, so the next case's first click is not taken as a
    // repeat of anything clicked here.
    scheduler.advanceBy(5000);
  }
}

TEST_F(NavigationNotificationClickTest, OnlyAddressesOfTheClientAreFollowed) {
  testing::LogCapture logs;
  router.start("/home");
  struct Case {
    const char* url;
    const char* landsAt;
  };
  // Three foreign forms: another host, a scheme-relative "//" address and a javascript: address.
  // Each one leaves the router on the previous case's path, and these are the three log lines
  // counted below.
  const std::vector<Case> cases{
      {"https://web.nerix.test/channels/1/2?x=1#m", "/channels/1/2?x=1#m"},
      {"http://127.0.0.1:49427/channels/@me/5", "/channels/@me/5"},
      {"/channels/1/3", "/channels/1/3"},
      {"https://evil.test/channels/1/4", "/channels/1/3"},
      {"//evil.test/channels/1/4", "/channels/1/3"},
      {"javascript:alert(1)", "/channels/1/3"},
  };
  for (const auto& c : cases) {
    // The direct entry point with no target user, so no account switch is involved.
    clicks.handleClick(c.url, std::nullopt);
    EXPECT_EQ(href(), c.landsAt) << c.url;
  }
  EXPECT_EQ(logs.countContaining("Ignored a notification address outside the client"), 3u);
}

TEST_F(NavigationNotificationClickTest, ANotificationOfAnotherAccountSwitchesToItFirst) {
  testing::LogCapture logs;
  router.start("/home");
  click(R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":"/channels/1/2","targetUserId":"2"})");
  // Target "2" differs from the current "1", so navigation waits for the asynchronous switch and
  // happens only once settle has run it.
  EXPECT_EQ(href(), "/home") << "the switch comes first";
  settle();
  EXPECT_EQ(accounts.switches, std::vector<std::string>{"2"});
  EXPECT_EQ(href(), "/channels/1/2");

  // A failing switch is logged, but the navigation still takes place.
  accounts.failSwitch = true;
  click(R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":"/channels/1/3","targetUserId":"3"})");
  settle();
  EXPECT_EQ(logs.countContaining("Failed to switch account for notification"), 1u);
  EXPECT_EQ(href(), "/channels/1/3") << "navigation proceeds";

  // With switching disabled, navigation is immediate and no settle is needed. A new id such as "4"
  // is not attempted, so `switches` keeps only the two earlier attempts.
  accounts.canSwitch = false;
  click(R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":"/channels/1/4","targetUserId":"4"})");
  EXPECT_EQ(href(), "/channels/1/4");
  // "2" is the current user at this point: the switch to "2" succeeded and the failed switch to
  // "3" left it unchanged.
  click(R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":"/channels/1/5","targetUserId":"2"})");
  EXPECT_EQ(href(), "/channels/1/5");
  EXPECT_EQ(accounts.switches, (std::vector<std::string>{"2", "3"}));
}

TEST_F(NavigationNotificationClickTest, MalformedMessagesAreLeftAlone) {
  testing::LogCapture logs;
  router.start("/home");
  // Each message is wrong in exactly one way: it is not an object, has no type, has a non-string
  // type, has no url, has a non-string url, has a non-string target user, or has a type other than
  // the navigation one.
  for (const auto* message :
       {R"([1,2])", R"({"url":"/channels/1/2"})", R"({"type":7})",
        R"({"type":"NOTIFICATION_CLICK_NAVIGATE"})",
        R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":5})",
        R"({"type":"NOTIFICATION_CLICK_NAVIGATE","url":"/a","targetUserId":{}})",
        R"({"type":"PUSH_SUBSCRIPTION_CHANGE"})", R"({"type":"OTHER"})"}) {
    click(message);
    EXPECT_EQ(href(), "/home") << message;
  }
  // Settling after the loop shows that none of the messages queued an account switch to run later.
  settle();
  EXPECT_TRUE(accounts.switches.empty());
}

TEST_F(NavigationNotificationClickTest, AStartAddressFromANotificationDropsItsMarker) {
  // handleStartAddress removes only the fromNotification parameter; the other query parameter and
  // the hash are kept.
  router.start("/channels/1/2?fromNotification=1&x=2#m");
  clicks.handleStartAddress();
  EXPECT_EQ(href(), "/channels/1/2?x=2#m");

  // Without the marker, the start address is left as it is.
  router.start("/channels/1/2?x=2");
  clicks.handleStartAddress();
  EXPECT_EQ(href(), "/channels/1/2?x=2");
}

}  // namespace
}  // namespace nerix
