// The router on its own: matching order, normalisation, guards, redirects, leave hooks, its own
// history and preloading.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "lib/router/Router.hpp"
#include "support/LogCapture.hpp"

namespace nerix {
namespace {

// Builds one route definition. A path of nullopt gives a pathless route, such as "layout", which
// matches only through its children.
RouteDefinition route(std::string id, std::optional<std::string> path,
                      std::optional<std::string> parent = std::nullopt,
                      RouteDefinition::Guard onEnter = {}) {
  RouteDefinition definition;
  definition.id = std::move(id);
  definition.path = std::move(path);
  definition.parentId = std::move(parent);
  definition.onEnter = std::move(onEnter);
  return definition;
}

// A small tree in the shape of the client's: a root, a layout with channel routes, a page
// outside it and the not-found route.
struct RouterRig {
  // Every guard made by record() appends its route id to `entered`. The channel guard maps special
  // channel ids to each outcome the router handles: "category" (or "2" while twoIsACategory is
  // set) redirects to the guild, "missing" returns NotFound, "thrown" throws it, "loop" redirects
  // to itself, and "broken" throws an ordinary error.
  RouterRig() {
    std::vector<RouteDefinition> routes;
    routes.push_back(route("__root", "/"));
    // "home" shares "/" with its parent "__root" and always redirects, so every navigation to "/"
    // ends on "/a".
    routes.push_back(route("home", "/", "__root",
                           [](const RouteContext&) -> GuardOutcome { return Redirect{"/a"}; }));
    routes.push_back(route("__notFound", "/__notfound"));
    // The pathless layout's guard runs whenever "a", "channels" or one of their children is newly
    // entered.
    routes.push_back(route("layout", std::nullopt, std::nullopt, record("layout")));
    routes.push_back(route("a", "/a", "layout", record("a")));
    routes.push_back(route("channels", "/channels/:guildId", "layout", record("channels")));
    routes.push_back(route("channel", "/channels/:guildId/:channelId", "channels",
                           [this](const RouteContext& context) -> GuardOutcome {
                             entered.push_back("channel");
                             if (context.match.param("channelId") == "category" ||
                                 (context.match.param("channelId") == "2" && twoIsACategory)) {
                               return Redirect{"/channels/" +
                                               std::string(*context.match.param("guildId"))};
                             }
                             if (context.match.param("channelId") == "missing") return NotFound{};
                             if (context.match.param("channelId") == "thrown") throw NotFound{};
                             // "/channels/x/loop" reaches this same guard again, so the chain
                             // never ends by itself; NotFoundMarkersAndFailingGuards expects
                             // navigate to throw a runtime_error for it.
                             if (context.match.param("channelId") == "loop") {
                               return Redirect{"/channels/x/loop"};
                             }
                             if (context.match.param("channelId") == "broken") {
                               throw std::runtime_error("guard broke");
                             }
                             return {};
                           }));
    routes.push_back(route("members", "/channels/:guildId/members", "channels"));
    routes.push_back(route("page", "/page"));
    // Every route gets a leave hook that records its id in `left`. The id is copied into the
    // lambda because `definition` is moved into the router below.
    for (auto& definition : routes) {
      const auto id = definition.id;
      definition.onLeave = [this, id](const RouteContext&) { left.push_back(id); };
    }
    router = std::make_unique<Router>(std::move(routes), Router::Options{});
  }

  // A guard that only records its route and returns an empty outcome, which lets the navigation
  // continue.
  RouteDefinition::Guard record(std::string id) {
    return [this, id](const RouteContext&) -> GuardOutcome {
      entered.push_back(id);
      return {};
    };
  }

  // Route ids of the current matches, outermost first.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& match : router->state().matches) out.push_back(match.routeId);
    return out;
  }
  std::vector<std::string> historyHrefs() const {
    std::vector<std::string> out;
    for (const auto& entry : router->history().entries()) out.push_back(entry.location.href());
    return out;
  }

  bool twoIsACategory = false;
  std::vector<std::string> entered;
  std::vector<std::string> left;
  std::unique_ptr<Router> router;
};

TEST(RouterTest, TrailingSlashesGoAndTheEntryIsReplacedNotPushed) {
  RouterRig rig;
  rig.router->start("/channels/@me/");
  EXPECT_EQ(rig.router->state().location.href(), "/channels/@me");
  EXPECT_EQ(rig.historyHrefs(), std::vector<std::string>{"/channels/@me"});

  // After normalisation this is the current address again, so the entry is replaced and the
  // history keeps one element.
  rig.router->navigate("/channels/@me//");
  EXPECT_EQ(rig.router->state().location.pathname, "/channels/@me");
  EXPECT_EQ(rig.historyHrefs(), std::vector<std::string>{"/channels/@me"});

  rig.router->navigate("/a/");
  EXPECT_EQ(rig.historyHrefs(), (std::vector<std::string>{"/channels/@me", "/a"}));
  // "/" matches "home", and its redirect takes the place of "/".
  rig.router->navigate("/");
  EXPECT_EQ(rig.router->state().location.pathname, "/a") << "home redirects to /a";
}

TEST(RouterTest, MatchingOrderPrefersLongerPatternsThenFewerParametersThenParents) {
  RouterRig rig;
  rig.router->start("/page");
  struct Case {
    const char* path;
    std::vector<std::string> matched;
  };
  // "/channels/1/members" could also match "channel" with channelId "members"; the literal segment
  // wins. "/channels//2" has an empty segment, which no parameter accepts, so it falls to
  // not-found. "/" yields the parent "__root" and then "home".
  const std::vector<Case> cases{
      {"/channels/1/members", {"layout", "channels", "members"}},
      {"/channels/1/2", {"layout", "channels", "channel"}},
      {"/channels/1", {"layout", "channels"}},
      {"/", {"__root", "home"}},
      {"/page", {"page"}},
      {"/nowhere/at/all", {"__notFound"}},
      {"/channels//2", {"__notFound"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& match : rig.router->matchRoutes(LocationUtils::parse(c.path))) {
      ids.push_back(match.routeId);
    }
    EXPECT_EQ(ids, c.matched) << c.path;
  }
  // "%20" is decoded in the parameter value. Each match carries only its own pattern's parameters:
  // matches[1] ("channels") has no channelId, while matches[2] ("channel") has both.
  const auto matches = rig.router->matchRoutes(LocationUtils::parse("/channels/1%202/3"));
  EXPECT_EQ(matches[1].params, (RouteParams{{"guildId", "1 2"}}));
  EXPECT_EQ(matches[2].params, (RouteParams{{"guildId", "1 2"}, {"channelId", "3"}}));
}

TEST(RouterTest, GuardsRunForNewlyEnteredRoutesOnlyAndLeaveHooksInnermostFirst) {
  RouterRig rig;
  rig.router->start("/channels/1/2");
  // Guards of newly entered routes run outermost first.
  EXPECT_EQ(rig.entered, (std::vector<std::string>{"layout", "channels", "channel"}));
  rig.entered.clear();

  // Only "channel" changed its parameters, so it alone leaves and enters again.
  rig.router->navigate("/channels/1/3");
  // The layout and the guild stay entered; the channel is another one.
  EXPECT_EQ(rig.entered, std::vector<std::string>{"channel"});
  EXPECT_EQ(rig.left, std::vector<std::string>{"channel"});
  rig.entered.clear();
  rig.left.clear();

  // The deepest route reads the query as well: a new query enters it again.
  rig.router->navigate("/channels/1/3?q=1");
  EXPECT_EQ(rig.entered, std::vector<std::string>{"channel"});
  rig.router->navigate("/channels/1/3?q=1#h");
  EXPECT_EQ(rig.entered, std::vector<std::string>{"channel"}) << "a new hash enters nothing";
  rig.left.clear();

  // Leave hooks run innermost first, the reverse of the enter order.
  rig.router->navigate("/page");
  EXPECT_EQ(rig.left, (std::vector<std::string>{"channel", "channels", "layout"}));
}

TEST(RouterTest, ARedirectTakesThePlaceOfTheAddressThatRedirected) {
  RouterRig rig;
  rig.router->start("/page");
  // The redirect drops the query and hash as well, and history records "/channels/1", never the
  // category address.
  rig.router->navigate("/channels/1/category?x=1#top");
  EXPECT_EQ(rig.router->state().location.href(), "/channels/1");
  EXPECT_EQ(rig.historyHrefs(), (std::vector<std::string>{"/page", "/channels/1"}));
  NavigateOptions replacing;
  replacing.replace = true;
  // A replacing navigation that redirects swaps the current entry for the redirect's target, so
  // the history length is unchanged.
  rig.router->navigate("/channels/1/category", replacing);
  EXPECT_EQ(rig.historyHrefs(), (std::vector<std::string>{"/page", "/channels/1"}));

  // Channel "2" passes its guard while twoIsACategory is false, so the query and hash survive.
  rig.router->navigate("/channels/1/2?x=1#top");
  EXPECT_EQ(rig.router->state().location.search, "?x=1");
  EXPECT_EQ(rig.router->state().location.hash, "#top");
  EXPECT_EQ(rig.router->state().location.query("x"), "1");
}

TEST(RouterTest, NotFoundMarkersAndFailingGuards) {
  testing::LogCapture logs;
  RouterRig rig;
  rig.router->start("/page");
  // NotFound, whether returned or thrown, keeps the requested pathname but leaves only the
  // not-found route matched.
  for (const auto* path : {"/channels/1/missing", "/channels/1/thrown"}) {
    rig.router->navigate(path);
    EXPECT_EQ(rig.router->state().location.pathname, path);
    EXPECT_EQ(rig.ids(), std::vector<std::string>{"__notFound"}) << path;
  }

  // An ordinary exception from a guard propagates out of navigate. It sets state().error, clears
  // navigating and leaves the location on the last completed transition.
  EXPECT_THROW(rig.router->navigate("/channels/1/broken"), std::runtime_error);
  EXPECT_TRUE(rig.router->state().error);
  EXPECT_FALSE(rig.router->state().navigating);
  EXPECT_EQ(rig.router->state().location.pathname, "/channels/1/thrown") << "stays where it was";

  EXPECT_THROW(rig.router->navigate("/channels/x/loop"), std::runtime_error);
  rig.router->navigate("/page");
  EXPECT_FALSE(rig.router->state().error) << "a completed transition clears the error";
}

TEST(RouterTest, AddressesOfOtherOriginsAreRefused) {
  RouterRig rig;
  rig.router->start("/page");
  // Another host, scheme-relative or backslash-led addresses, other schemes, and an address with a
  // newline. Each is refused with invalid_argument before anything changes, as the unchanged
  // location and single history entry show.
  for (const auto* address :
       {"https://evil.example/channels/@me", "//evil.example/x", "/\\evil.example",
        "javascript:alert(1)", "\\\\evil", "/a\n/b", "mailto:someone@example.com"}) {
    EXPECT_THROW(rig.router->navigate(address), std::invalid_argument) << address;
  }
  EXPECT_EQ(rig.router->state().location.pathname, "/page");
  EXPECT_EQ(rig.router->history().entries().size(), 1u);

  // Relative addresses resolve against the current one and cannot climb above "/".
  rig.router->navigate("/channels/1/2");
  // A bare segment replaces the last one, as in URL resolution: "/channels/1/2" plus "3" gives
  // "/channels/1/3".
  rig.router->navigate("3");
  EXPECT_EQ(rig.router->state().location.pathname, "/channels/1/3");
  rig.router->navigate("?q=1");
  EXPECT_EQ(rig.router->state().location.href(), "/channels/1/3?q=1");
  // The extra ".." steps stop at the root, so this lands on "/page".
  rig.router->navigate("../../../../page");
  EXPECT_EQ(rig.router->state().location.pathname, "/page");
}

TEST(RouterTest, BackAndForwardWalkTheRoutersOwnHistory) {
  RouterRig rig;
  rig.router->start("/a");
  EXPECT_FALSE(rig.router->canGoBack());
  rig.router->navigate("/channels/1/2");
  rig.router->navigate("/page");
  ASSERT_TRUE(rig.router->canGoBack());
  EXPECT_FALSE(rig.router->canGoForward());

  // Cleared so that only the guards run by the history step are recorded.
  rig.entered.clear();
  EXPECT_TRUE(rig.router->back());
  EXPECT_EQ(rig.router->state().location.pathname, "/channels/1/2");
  EXPECT_EQ(rig.entered, (std::vector<std::string>{"layout", "channels", "channel"}))
      << "guards run on history steps";
  // History steps report ScrollMode::Preserve.
  EXPECT_EQ(rig.router->state().scroll, ScrollMode::Preserve);
  EXPECT_TRUE(rig.router->back());
  // back() returns false at the first entry and stays there.
  EXPECT_FALSE(rig.router->back());
  EXPECT_EQ(rig.router->state().location.pathname, "/a");

  EXPECT_TRUE(rig.router->forward());
  EXPECT_EQ(rig.router->state().location.pathname, "/channels/1/2");
  EXPECT_EQ(rig.historyHrefs(), (std::vector<std::string>{"/a", "/channels/1/2", "/page"}));

  // A new navigation drops what lay ahead.
  rig.router->navigate("/channels/1");
  EXPECT_EQ(rig.historyHrefs(), (std::vector<std::string>{"/a", "/channels/1/2", "/channels/1"}));
  EXPECT_FALSE(rig.router->canGoForward());
}

TEST(RouterTest, AGuardRedirectDuringAHistoryStepReplacesTheEntrySteppedTo) {
  RouterRig rig;
  rig.router->start("/page");
  rig.router->navigate("/channels/1/2");
  rig.router->navigate("/a");
  // Channel 2 became a category since it was visited.
  rig.twoIsACategory = true;
  // The channel guard now redirects to "/channels/1". The redirect replaces the entry at index 1,
  // keeps the forward entry "/a", and leaves the index on the replaced entry.
  rig.router->back();
  EXPECT_EQ(rig.router->state().location.pathname, "/channels/1");
  EXPECT_EQ(rig.historyHrefs(), (std::vector<std::string>{"/page", "/channels/1", "/a"}));
  EXPECT_EQ(rig.router->history().index(), 1u);
  EXPECT_TRUE(rig.router->canGoForward());
}

TEST(RouterTest, TheHistoryKeepsItsNewestEntries) {
  std::vector<RouteDefinition> routes;
  routes.push_back(route("__notFound", "/__notfound"));
  routes.push_back(route("item", "/item/:n"));
  // historyLimit caps the number of stored entries; notFoundRouteId names the tree's not-found
  // route.
  Router router(std::move(routes),
                Router::Options{.notFoundRouteId = "__notFound", .historyLimit = 3});
  router.start("/item/0");
  // Six entries in all (0 to 5) against a limit of 3: only /item/3, /item/4 and /item/5 remain,
  // with the index on the last one.
  for (int i = 1; i <= 5; ++i) router.navigate("/item/" + std::to_string(i));
  ASSERT_EQ(router.history().entries().size(), 3u);
  EXPECT_EQ(router.history().entries().front().location.pathname, "/item/3");
  EXPECT_EQ(router.history().index(), 2u);
}

TEST(RouterTest, ListenersHearCompletedTransitionsWithTheirState) {
  RouterRig rig;
  rig.router->start("/page");
  std::vector<std::string> heard;
  const auto subscription =
      rig.router->subscribe([&] { heard.push_back(rig.router->state().location.href()); });
  boost::json::value state{{"from", "test"}};
  NavigateOptions options;
  options.state = state;
  // A target given as path, query pairs and hash. The query value is percent-encoded in href ("a
  // b&c" becomes "a%20b%26c") and decoded again by query(). The listener is called once, after the
  // transition completes.
  rig.router->navigate(NavigateTarget{"/channels/1", {{"q", "a b&c"}}, "h"}, options);
  EXPECT_EQ(heard, std::vector<std::string>{"/channels/1?q=a%20b%26c#h"});
  EXPECT_EQ(rig.router->state().location.query("q"), "a b&c");
  EXPECT_EQ(rig.router->state().historyState, state);
  EXPECT_EQ(rig.router->history().current().state, state);
  EXPECT_FALSE(rig.router->state().pending);
}

TEST(RouterTest, PreloadsRunOncePerRoutePathAndQueryUntilTheyFail) {
  testing::LogCapture logs;
  int runs = 0;
  bool failing = false;
  std::vector<RouteDefinition> routes;
  routes.push_back(route("__notFound", "/__notfound"));
  auto item = route("item", "/item/:n");
  item.preload = [&](const RouteContext&) {
    ++runs;
    if (failing) throw std::runtime_error("no data");
  };
  routes.push_back(std::move(item));
  Router router(std::move(routes), Router::Options{});
  router.start("/item/0");

  // The cache key is route, path and query. The second "/item/1" is skipped, and "?x=1" counts as
  // new, which gives 2 runs.
  router.preload("/item/1");
  router.preload("/item/1");
  router.preload("/item/1?x=1");
  EXPECT_EQ(runs, 2);
  failing = true;
  // A failure is not cached, so both calls run; this gives 4 runs and two log lines.
  router.preload("/item/2");
  router.preload("/item/2");
  EXPECT_EQ(runs, 4) << "a failed preload leaves the cache";
  EXPECT_EQ(logs.countContaining("preload failed"), 2u);
}

TEST(RouterTest, ABrokenTreeIsRefusedAndAFailedStartIsLogged) {
  // Refused trees, in order: no not-found route, a parent that does not exist, a route that is its
  // own parent, and a path without a leading slash.
  EXPECT_THROW(Router({route("a", "/a")}, Router::Options{}), std::invalid_argument);
  EXPECT_THROW(Router({route("__notFound", "/x"), route("a", "/a", "nobody")}, Router::Options{}),
               std::invalid_argument);
  EXPECT_THROW(Router({route("__notFound", "/x"), route("a", "/a", "a")}, Router::Options{}),
               std::invalid_argument);
  EXPECT_THROW(Router({route("__notFound", "/x"), route("a", "no-slash")}, Router::Options{}),
               std::invalid_argument);

  testing::LogCapture logs;
  RouterRig rig;
  // A guard that throws during start is logged once rather than propagated out of start.
  rig.router->start("/channels/1/broken");
  EXPECT_EQ(logs.countContaining("initial guard check failed"), 1u);
}

}  // namespace
}  // namespace nerix
