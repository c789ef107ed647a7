// The client's paths: builders keep every parameter inside its segment, predicates read paths,
// and links of the client's own origin or scheme become paths.
#include <gtest/gtest.h>

#include "Routes.hpp"
#include "utils/RouterUtils.hpp"

namespace nerix {
namespace {

// Each builder percent-encodes every parameter as one whole segment. '/', '?', '=' and '#' are
// escaped, and a lone ".." becomes "%2E%2E", so no value can add segments or act as a dot segment
// when the path is resolved.
TEST(RouterPathsTest, BuildersPutEachParameterInOneSegment) {
  struct Case {
    std::string built;
    std::string expected;
  };
  const std::vector<Case> cases{
      {Routes::dmChannel("5"), "/channels/@me/5"},
      {Routes::favoritesChannel("5"), "/channels/@favorites/5"},
      {Routes::guildMembers("1"), "/channels/1/members"},
      {Routes::guildChannel("1", "2"), "/channels/1/2"},
      {Routes::guildChannel("1"), "/channels/1"},
      {Routes::channelMessage("1", "2", "3"), "/channels/1/2/3"},
      {Routes::dmChannelMessage("2", "3"), "/channels/@me/2/3"},
      {Routes::favoritesChannelMessage("2", "3"), "/channels/@favorites/2/3"},
      {Routes::inviteRegister("abc"), "/invite/abc"},
      {Routes::inviteLogin("abc"), "/invite/abc/login"},
      {Routes::theme("t1"), "/theme/t1"},
      {Routes::themeLogin("t1"), "/theme/t1/login"},
      // Hostile values stay inside their segment.
      {Routes::inviteRegister("../login?x=1#y"), "/invite/..%2Flogin%3Fx%3D1%23y"},
      {Routes::inviteRegister(".."), "/invite/%2E%2E"},
      {Routes::guildChannel("1", "a/b"), "/channels/1/a%2Fb"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.built, c.expected);
}

TEST(RouterPathsTest, PredicatesReadThePath) {
  struct Case {
    const char* path;
    bool special, dm, favorites, channel, guildChannel, authentication;
  };
  // The columns are special, DM, favorites, channel, guild channel and authentication. Only the
  // exact "/bookmarks" and "/you" are special. "/channels/@me" is both a DM route and a channel
  // route. A query after "/login" does not change the answer. "/__notfound" counts as an
  // authentication page, but "/invite" without a code and "/pending" do not.
  const std::vector<Case> cases{
      {"/bookmarks", true, false, false, false, false, false},
      {"/you", true, false, false, false, false, false},
      {"/bookmarks/x", false, false, false, false, false, false},
      {"/channels/@me", false, true, false, true, false, false},
      {"/channels/@me/5", false, true, false, true, false, false},
      {"/channels/@favorites/5", false, false, true, true, false, false},
      {"/channels/1/2", false, false, false, true, true, false},
      {"/login", false, false, false, false, false, true},
      {"/login?redirect_to=x", false, false, false, false, false, true},
      {"/oauth2/authorize", false, false, false, false, false, true},
      {"/invite/abc", false, false, false, false, false, true},
      {"/theme/t1/login", false, false, false, false, false, true},
      {"/__notfound", false, false, false, false, false, true},
      {"/invite", false, false, false, false, false, false},
      {"/pending", false, false, false, false, false, false},
  };
  // Every predicate is checked on every path, so a predicate that matches too broadly fails on the
  // other rows.
  for (const auto& c : cases) {
    EXPECT_EQ(Routes::isSpecialPage(c.path), c.special) << c.path;
    EXPECT_EQ(Routes::isDMRoute(c.path), c.dm) << c.path;
    EXPECT_EQ(Routes::isFavoritesRoute(c.path), c.favorites) << c.path;
    EXPECT_EQ(Routes::isChannelRoute(c.path), c.channel) << c.path;
    EXPECT_EQ(Routes::isGuildChannelRoute(c.path), c.guildChannel) << c.path;
    EXPECT_EQ(Routes::isAuthenticationPage(c.path), c.authentication) << c.path;
  }
}

TEST(RouterPathsTest, LinksOfTheClientsOwnOriginOrSchemeBecomePaths) {
  // Only the origin of each entry counts; the "/app" path of the second entry plays no part, as
  // its expected output shows.
  const std::vector<std::string> own{"https://web.nerix.test", "http://127.0.0.1:49427/app"};
  struct Case {
    const char* link;
    std::optional<std::string> path;
  };
  // With the client's own scheme, the part after "//" becomes the first segment, and one, two or
  // three slashes, or upper-case letters, give the same path. Scheme and host are compared without
  // case, 443 counts as the https default, and a bare origin gives "/". Another port, http for an
  // https origin, a longer host, a relative path, a newline or non-URL text give nullopt.
  const std::vector<Case> cases{
      {"nerix://channels/1/2", "/channels/1/2"},
      {"nerix:/channels/1/2?x=1#m", "/channels/1/2?x=1#m"},
      {"NERIX:///invite/abc", "/invite/abc"},
      {"https://web.nerix.test/channels/1/2/3", "/channels/1/2/3"},
      {"HTTPS://WEB.nerix.test:443/channels/@me?x=1#h", "/channels/@me?x=1#h"},
      {"https://web.nerix.test", "/"},
      {"http://127.0.0.1:49427/channels/@me", "/channels/@me"},
      {"http://127.0.0.1:49428/channels/@me", std::nullopt},
      {"http://web.nerix.test/channels/1", std::nullopt},
      {"https://evil.test/channels/1", std::nullopt},
      {"https://web.nerix.test.evil.test/channels/1", std::nullopt},
      {"javascript:alert(1)", std::nullopt},
      {"/channels/1", std::nullopt},
      {"nerix://channels/1\n/2", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RouterUtils::clientPathOfLink(c.link, own), c.path) << c.link;
  }
}

}  // namespace
}  // namespace nerix
