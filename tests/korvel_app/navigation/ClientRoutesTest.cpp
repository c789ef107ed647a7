// The client's route tree: the guards around sign-in, the category and link channel redirect,
// invitation and theme routes, and what the navigation store reads from the address.
#include <gtest/gtest.h>

#include "NavigationRig.hpp"
#include "constants/ChannelTypes.hpp"

namespace nerix {
namespace {

using testing::NavigationRig;

// Without rememberSession the storage holds no token, so loadSession finishes signed out.
TEST(NavigationRouteTreeTest, ASignedOutUserGoesToTheLoginPageWithTheWayBack) {
  NavigationRig rig;
  rig.loadSession();
  rig.startAt("/channels/1/2?x=1");
  // Each "/", "?" and "=" of the deep path is percent-encoded into redirect_to.
  EXPECT_EQ(rig.href(), "/login?redirect_to=%2Fchannels%2F1%2F2%3Fx%3D1");
  EXPECT_EQ(rig.navigation.routeId(), ClientRoutes::LOGIN);
  // query() hands back the decoded value, equal to the original path and query.
  EXPECT_EQ(rig.navigation.location().query("redirect_to"), "/channels/1/2?x=1");
}

TEST(NavigationRouteTreeTest, TheMembersRouteBeatsTheChannelRoute) {
  NavigationRig rig;
  rig.rememberSession();
  rig.loadSession();
  // "members" could also be read as a channel segment; the members route matches first and leaves
  // the channel id empty.
  rig.startAt("/channels/1/members");
  EXPECT_EQ(rig.navigation.routeId(), ClientRoutes::GUILD_MEMBERS);
  EXPECT_EQ(rig.navigation.guildId(), "1");
  EXPECT_FALSE(rig.navigation.channelId());
}

TEST(NavigationRouteTreeTest, CategoryAndLinkChannelsOpenTheirGuildThroughAReplace) {
  NavigationRig rig;
  rig.rememberSession();
  rig.loadSession();
  // Of these three, 456 (type 4) and 457 (type 998) are expected to redirect to their guild and
  // 458 (type 0) to open as a channel.
  rig.addChannel(R"({"id":"456","type":4,"guild_id":"123","name":"Text Channels"})");
  rig.addChannel(R"({"id":"457","type":998,"guild_id":"123","name":"docs"})");
  rig.addChannel(R"({"id":"458","type":0,"guild_id":"123","name":"general"})");
  rig.startAt("/channels/@me");
  struct Case {
    const char* path;
    const char* landsAt;
  };
  const std::vector<Case> cases{
      {"/channels/123/456", "/channels/123"},
      {"/channels/123/457/999", "/channels/123"},
      {"/channels/123/458", "/channels/123/458"},
      {"/channels/123/458/999", "/channels/123/458/999"},
      // Not known (yet): the channel view decides.
      {"/channels/123/459", "/channels/123/459"},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh push of the DM page, so the count before it is taken at a
    // known point.
    rig.router->navigate("/channels/@me");
    const auto before = rig.historySize();
    rig.router->navigate(c.path);
    EXPECT_EQ(rig.href(), c.landsAt) << c.path;
    // The redirect replaces rather than pushes, so a redirected address still adds exactly one
    // history entry.
    EXPECT_EQ(rig.historySize(), before + 1) << c.path << ": the redirecting address is no entry";
  }
}

TEST(NavigationRouteTreeTest, SignInPagesSendASignedInUserOnAndShowThemselvesOtherwise) {
  struct Case {
    const char* path;
    const char* signedIn;
    const char* signedOut;
  };
  const std::vector<Case> cases{
      {"/login?desktop_handoff=1", "/login?desktop_handoff=1", "/login?desktop_handoff=1"},
      {"/login", "/channels/@me", "/login"},
      {"/login?redirect_to=%2Fchannels%2F1%2F2%3Fx%3D1", "/channels/1/2?x=1",
       "/login?redirect_to=%2Fchannels%2F1%2F2%3Fx%3D1"},
      // Only paths of this origin are followed.
      {"/login?redirect_to=https%3A%2F%2Fevil.test%2F", "/channels/@me",
       "/login?redirect_to=https%3A%2F%2Fevil.test%2F"},
      {"/login?redirect_to=%2F%2Fevil.test", "/channels/@me", "/login?redirect_to=%2F%2Fevil.test"},
      {"/login?redirect_to=%2F%5Cevil.test", "/channels/@me", "/login?redirect_to=%2F%5Cevil.test"},
      {"/register?redirect_to=%2Fyou", "/you", "/register?redirect_to=%2Fyou"},
      {"/forgot", "/channels/@me", "/forgot"},
      {"/reset?token=t", "/reset?token=t", "/reset?token=t"},
      {"/oauth2/authorize?client_id=1", "/oauth2/authorize?client_id=1",
       "/login?redirect_to=%2Foauth2%2Fauthorize%3Fclient_id%3D1"},
      {"/pending", "/channels/@me", "/login?redirect_to=%2Fchannels%2F%40me"},
      {"/invite", "/channels/@me", "/login?redirect_to=%2Fchannels%2F%40me"},
      {"/", "/channels/@me", "/login?redirect_to=%2Fchannels%2F%40me"},
      {"/nowhere", "/nowhere", "/nowhere"},
  };
  // The same list runs twice, once with a stored session and once without, each on a new rig.
  for (const bool signedIn : {true, false}) {
    NavigationRig rig;
    if (signedIn) rig.rememberSession();
    rig.loadSession();
    // The cases then run in order on one router, each starting from the address the previous case
    // left.
    rig.startAt("/connection-callback");
    for (const auto& c : cases) {
      rig.router->navigate(c.path);
      // For "/" and the pages that need a session, a signed-out user is first sent on to
      // "/channels/@me", which then carries the way back in redirect_to.
      EXPECT_EQ(rig.href(), signedIn ? c.signedIn : c.signedOut)
          << c.path << (signedIn ? " signed in" : " signed out");
    }
    // The last case, "/nowhere", leaves the not-found route as the deepest match.
    EXPECT_EQ(rig.router->state().matches.back().routeId, "__notFound");
  }
}

TEST(NavigationRouteTreeTest, InvitationAndThemeLinksHandTheirCodeOverForASignedInUser) {
  NavigationRig rig;
  rig.rememberSession();
  rig.loadSession();
  rig.startAt("/invite/abc");
  EXPECT_EQ(rig.href(), "/channels/@me");
  EXPECT_EQ(rig.navigation.pendingInviteCode(), "abc");
  // The theme id is decoded ("t%201" becomes "t 1"), and the signed-in user is sent on to the DM
  // page.
  rig.router->navigate("/theme/t%201/login");
  EXPECT_EQ(rig.href(), "/channels/@me");
  EXPECT_EQ(rig.navigation.pendingThemeId(), "t 1");
  // Dismissing clears each pending value on its own; after both calls neither is set.
  rig.navigation.dismissPendingInvite();
  rig.navigation.dismissPendingTheme();
  EXPECT_FALSE(rig.navigation.pendingInviteCode());
  EXPECT_FALSE(rig.navigation.pendingThemeId());

  // Signed out, the invitation page stays and no code is held for later.
  NavigationRig signedOut;
  signedOut.loadSession();
  signedOut.startAt("/invite/abc");
  EXPECT_EQ(signedOut.href(), "/invite/abc") << "the invitation page shows";
  EXPECT_FALSE(signedOut.navigation.pendingInviteCode());
}

TEST(NavigationRouteTreeTest, BeforeTheSessionLoadsSignInPagesShowAndRedirectOnceItHas) {
  struct Case {
    const char* start;
    bool session;
    const char* landsAt;
    const char* pendingInvite;
  };
  const std::vector<Case> cases{
      {"/login?redirect_to=%2Fyou", true, "/you", nullptr},
      {"/login", false, "/login", nullptr},
      {"/invite/xyz", true, "/channels/@me", "xyz"},
      {"/oauth2/authorize?client_id=1", false,
       "/login?redirect_to=%2Foauth2%2Fauthorize%3Fclient_id%3D1", nullptr},
      {"/oauth2/authorize?client_id=1", true, "/oauth2/authorize?client_id=1", nullptr},
      // Nothing is known yet: the signed-in part shows until the session says otherwise.
      {"/channels/1/2", false, "/channels/1/2", nullptr},
  };
  for (const auto& c : cases) {
    NavigationRig rig;
    if (c.session) rig.rememberSession();
    // loadSession is not called, so the routes are matched before the session is known and the
    // guards start its load in the scope.
    rig.startAt(c.start);
    // Parsing and printing the start address gives the expected form of the same address, so the
    // page must show unchanged at once.
    EXPECT_EQ(rig.href(), LocationUtils::parse(c.start).href()) << c.start << ": shown at once";
    // Runs the loop until no coroutine in the scope is still running, i.e. until the guards have
    // their answer.
    rig.settle();
    EXPECT_EQ(rig.href(), c.landsAt) << c.start;
    // Whatever the redirect, the history still has only its one entry because the redirect
    // replaces it.
    EXPECT_EQ(rig.historySize(), 1u) << c.start << ": the redirect replaces the entry";
    if (c.pendingInvite) {
      EXPECT_EQ(rig.navigation.pendingInviteCode(), c.pendingInvite);
    }
  }
}

TEST(NavigationRouteTreeTest, TheNavigationStoreReadsTheSelectionFromTheAddress) {
  NavigationRig rig;
  rig.rememberSession();
  rig.loadSession();
  rig.startAt("/channels/@me");
  struct Case {
    const char* path;
    std::optional<std::string> guild;
    std::optional<std::uint64_t> channel;
    std::optional<std::uint64_t> message;
    std::string_view context;
  };
  const std::vector<Case> cases{
      {"/channels/@me", "@me", std::nullopt, std::nullopt, "dm"},
      {"/channels/@me/5/6", "@me", 5, 6, "dm"},
      {"/channels/@favorites", "@favorites", std::nullopt, std::nullopt, "favorites"},
      {"/channels/@favorites/5", "@favorites", 5, std::nullopt, "favorites"},
      {"/channels/1/2", "1", 2, std::nullopt, "guild"},
      {"/channels/1/2/3", "1", 2, 3, "guild"},
      {"/channels/1/not-a-snowflake", "1", std::nullopt, std::nullopt, "guild"},
      {"/bookmarks", std::nullopt, std::nullopt, std::nullopt, "dm"},
  };
  // Each case pushes onto the same router, and the navigation store must reflect the new address
  // right after navigate returns.
  for (const auto& c : cases) {
    rig.router->navigate(c.path);
    EXPECT_EQ(rig.navigation.guildId(), c.guild) << c.path;
    EXPECT_EQ(rig.navigation.channelId(),
              c.channel ? std::optional(Snowflake(*c.channel)) : std::nullopt)
        << c.path;
    EXPECT_EQ(rig.navigation.messageId(),
              c.message ? std::optional(Snowflake(*c.message)) : std::nullopt)
        << c.path;
    EXPECT_EQ(rig.navigation.contextName(), c.context) << c.path;
    // Each case path has no query or fragment, so pathname must equal it exactly.
    EXPECT_EQ(rig.navigation.pathname(), c.path);
  }
}

TEST(NavigationRouteTreeTest, TheNavigationStoresOperationsBuildPathsAndKeepTheHistory) {
  NavigationRig rig;
  rig.rememberSession();
  rig.loadSession();
  rig.startAt("/channels/@me");
  // History so far: start, then "/channels/1/2" pushed (2 entries), then "/channels/1/2/3" (3).
  rig.navigation.navigateToGuild("1", Snowflake(2));
  EXPECT_EQ(rig.href(), "/channels/1/2");
  rig.navigation.navigateToGuild("1", Snowflake(2), Snowflake(3));
  EXPECT_EQ(rig.href(), "/channels/1/2/3");
  rig.navigation.clearMessageIdForChannel(Snowflake(9));
  EXPECT_EQ(rig.href(), "/channels/1/2/3") << "another channel keeps its message";
  // Only a message in the channel shown is cleared; clearing replaces the entry, so the count
  // stays 3.
  rig.navigation.clearMessageIdForChannel(Snowflake(2));
  EXPECT_EQ(rig.href(), "/channels/1/2");
  EXPECT_EQ(rig.historySize(), 3u) << "clearing the message replaces the entry";
  // Replace mode swaps the current entry, keeping 3.
  rig.navigation.navigateToDM(Snowflake(5), std::nullopt, NavigationStore::Mode::Replace);
  EXPECT_EQ(rig.href(), "/channels/@me/5");
  EXPECT_EQ(rig.historySize(), 3u);
  rig.navigation.navigateToFavorites(Snowflake(5), Snowflake(6));
  EXPECT_EQ(rig.href(), "/channels/@favorites/5/6");
  rig.navigation.navigateToGuild("1");
  EXPECT_EQ(rig.href(), "/channels/1");

  // back returns to the favorites address pushed just before the guild, and forward goes again to
  // the guild.
  EXPECT_TRUE(rig.navigation.back());
  EXPECT_EQ(rig.href(), "/channels/@favorites/5/6");
  EXPECT_TRUE(rig.navigation.canGoForward());
  EXPECT_TRUE(rig.navigation.forward());
  EXPECT_EQ(rig.href(), "/channels/1");

  rig.navigation.navigateTo("/channels/1/2?x=1#m");
  EXPECT_EQ(rig.href(), "/channels/1/2?x=1#m");
  // Absolute, protocol-relative, scheme and relative addresses all throw; only paths of this
  // origin are accepted.
  for (const auto* address : {"https://evil.test/", "//evil.test", "javascript:x", "x"}) {
    EXPECT_THROW(rig.navigation.navigateTo(address), std::invalid_argument) << address;
  }

  // With no guild the path uses "@me".
  EXPECT_EQ(NavigationStore::buildChannelPath(std::nullopt, Snowflake(5)), "/channels/@me/5");
  EXPECT_EQ(NavigationStore::buildChannelPath("@favorites", Snowflake(5)),
            "/channels/@favorites/5");
  EXPECT_EQ(NavigationStore::buildMessagePath("7", Snowflake(5), Snowflake(6)), "/channels/7/5/6");
}

}  // namespace
}  // namespace nerix
