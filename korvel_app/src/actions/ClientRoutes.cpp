/*
 * Builds the client's route table as a flat list of RouteDefinitions, each naming its parent id,
 * and attaches the onEnter guards that redirect by session state, channel type or kind of link.
 * Guards answer at once. Before the SessionManager has loaded, a sign-in guard lets its page show
 * and spawns redirectOnceLoaded in the collaborators' coroutine scope. That coroutine awaits the
 * session and then navigates, replacing the current entry, only if the user's state matches and
 * the location has not changed. The signed-in layout guard instead does nothing until the session
 * has loaded.
 */
#include "actions/ClientRoutes.hpp"

#include <boost/asio/awaitable.hpp>
#include <functional>
#include <optional>
#include <string>

#include "Routes.hpp"
#include "actions/RedirectUtils.hpp"
#include "constants/ChannelTypes.hpp"
#include "lib/CoroutineScope.hpp"
#include "lib/SessionManager.hpp"
#include "lib/router/Router.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/NavigationStore.hpp"

namespace nerix::ClientRoutes {
namespace {

using RedirectFunction = std::function<std::optional<Redirect>(const RouteContext&)>;

Redirect toMe() {
  return Redirect{std::string(Routes::ME)};
}

// Where a sign-in page sends a signed-in user: its `redirect_to` when that is a path of this
// origin, else ME.
Redirect redirectToOrMe(const Location& location) {
  const auto target = location.query("redirect_to");
  // The target is followed only when sameOriginPath gives back exactly the same string. A missing
  // target, or any change sameOriginPath makes to it, falls back to ME.
  if (target && RedirectUtils::sameOriginPath(target) == *target) return Redirect{*target};
  return toMe();
}

// Applies `redirect` once the session has loaded, when the user then is signed in (or, with
// `whenSignedIn` false, signed out) and still on the page.
boost::asio::awaitable<void> redirectOnceLoaded(SessionManager& session, Router& router,
                                                Location location, RouteMatch match,
                                                RedirectFunction redirect, bool whenSignedIn) {
  co_await session.initialize();
  // While the session loaded, it may have turned out the other way, or the user may have moved on.
  // In either case the redirect no longer fits and is dropped.
  if (session.isAuthenticated() != whenSignedIn) co_return;
  if (router.state().location != location) co_return;
  // The redirect function sees the location and match captured when the page was entered, copied
  // into this coroutine.
  const auto target = redirect(RouteContext{router, location, match});
  if (!target) co_return;
  NavigateOptions options;
  options.replace = true;
  // The current history entry is replaced instead of a new one being added.
  router.navigate(target->to, std::move(options));
}

// Shows the page to a signed-out user and applies `redirect` for a signed-in one; before the
// session has loaded, the page shows and the redirect follows once it has.
RouteDefinition::Guard signedInRedirect(Collaborators c, RedirectFunction redirect) {
  return [c, redirect](const RouteContext& context) -> GuardOutcome {
    // Once the session is known, the decision is made on the spot: a signed-out user stays, and a
    // signed-in one goes wherever `redirect` says, or stays when it gives nothing.
    if (c.session.isInitialized()) {
      if (!c.session.isAuthenticated()) return {};
      if (auto target = redirect(context)) return *target;
      return {};
    }
    // The spawned check runs after this guard has already let the page show. Its failures are
    // reported by the scope under this message.
    c.scope.spawn("Failed to redirect a signed-in user from a sign-in page",
                  redirectOnceLoaded(c.session, context.router, context.location, context.match,
                                     redirect, true));
    return {};
  };
}

Redirect signInFirst(const Location& location) {
  // Pathname and search are joined into one target, so the way back keeps the query.
  return Redirect{loginRedirect(location.pathname + location.search)};
}

// A known category or link channel has no view of its own: its guild opens instead.
RouteDefinition::Guard channelGuard(Collaborators c) {
  return [c](const RouteContext& context) -> GuardOutcome {
    const auto guildId = context.match.param("guildId");
    const auto channelText = context.match.param("channelId");
    const auto channelId = channelText ? Snowflake::parse(*channelText) : std::nullopt;
    // A missing guild parameter or a channel id that does not parse lets the route through
    // unchanged.
    if (!guildId || !channelId) return {};
    const auto channel = c.channels.getChannel(*channelId);
    // A channel not yet in the store also passes; only a loaded category or link channel is
    // redirected.
    if (!channel) return {};
    if (channel->type() == ChannelTypes::GUILD_CATEGORY ||
        channel->type() == ChannelTypes::GUILD_LINK) {
      // Both CHANNEL and MESSAGE use this guard, so a message link into such a channel also opens
      // the guild.
      return Redirect{Routes::guildChannel(*guildId)};
    }
    return {};
  };
}

RouteDefinition route(std::string_view id, std::optional<std::string_view> path,
                      std::optional<std::string_view> parent, RouteDefinition::Guard onEnter = {}) {
  RouteDefinition definition;
  definition.id = std::string(id);
  // Layout routes have no path: they only group children under a shared guard. Top-level routes
  // have no parent.
  if (path) definition.path = std::string(*path);
  if (parent) definition.parentId = std::string(*parent);
  definition.onEnter = std::move(onEnter);
  return definition;
}

RouteDefinition::Guard always(Redirect redirect) {
  // The guard redirects every visit, whatever the session.
  return [redirect](const RouteContext&) -> GuardOutcome { return redirect; };
}

}  // namespace

std::string loginRedirect(std::string_view target) {
  // LOGIN followed by the query that buildSearch makes from the single `redirect_to` pair.
  return std::string(Routes::LOGIN) +
         LocationUtils::buildSearch({{"redirect_to", std::string(target)}});
}

// Each route's parent is pushed before the route itself. ROOT and HOME share "/"; HOME always
// sends the user on to ME.
std::vector<RouteDefinition> build(Collaborators c) {
  const auto none = std::nullopt;
  std::vector<RouteDefinition> routes;
  routes.push_back(route(ROOT, "/", none));
  routes.push_back(route(HOME, "/", ROOT, always(toMe())));
  routes.push_back(route(NOT_FOUND, Routes::NOT_FOUND, none));
  routes.push_back(route(CONNECTION_CALLBACK, Routes::CONNECTION_CALLBACK, none));

  routes.push_back(route(APP_LAYOUT, none, none, [c](const RouteContext& context) -> GuardOutcome {
    // Before the session has loaded, the app pages show, and no follow-up check is spawned for
    // them.
    if (c.session.isInitialized() && !c.session.isAuthenticated()) {
      return signInFirst(context.location);
    }
    return {};
  }));
  routes.push_back(route(NOTIFICATIONS, Routes::NOTIFICATIONS, APP_LAYOUT));
  routes.push_back(route(YOU, Routes::YOU, APP_LAYOUT));
  routes.push_back(route(GUILDS_LAYOUT, none, APP_LAYOUT));
  routes.push_back(route(BOOKMARKS, Routes::BOOKMARKS, GUILDS_LAYOUT));
  routes.push_back(route(MENTIONS, Routes::MENTIONS, GUILDS_LAYOUT));
  routes.push_back(route(ME, Routes::ME, GUILDS_LAYOUT));
  routes.push_back(route(FAVORITES, Routes::FAVORITES, GUILDS_LAYOUT));
  routes.push_back(route(FAVORITES_CHANNEL, "/channels/@favorites/:channelId", FAVORITES));
  routes.push_back(route(CHANNELS, "/channels/:guildId", GUILDS_LAYOUT));
  routes.push_back(route(GUILD_MEMBERS, "/channels/:guildId/members", CHANNELS));
  routes.push_back(route(CHANNEL, "/channels/:guildId/:channelId", CHANNELS, channelGuard(c)));
  routes.push_back(
      route(MESSAGE, "/channels/:guildId/:channelId/:messageId", CHANNEL, channelGuard(c)));

  routes.push_back(route(AUTH_LAYOUT, none, none));
  routes.push_back(
      route(LOGIN, Routes::LOGIN, AUTH_LAYOUT, signedInRedirect(c, [](const RouteContext& context) {
              // A browser hand-off signs in on this page even when a session runs.
              if (context.location.query("desktop_handoff") == "1") {
                return std::optional<Redirect>();
              }
              return std::optional(redirectToOrMe(context.location));
            })));
  routes.push_back(route(SSO_CALLBACK, "/auth/sso/callback", AUTH_LAYOUT));
  routes.push_back(route(REGISTER, Routes::REGISTER, AUTH_LAYOUT,
                         signedInRedirect(c, [](const RouteContext& context) {
                           return std::optional(redirectToOrMe(context.location));
                         })));
  routes.push_back(route(OAUTH_AUTHORIZE, Routes::OAUTH_AUTHORIZE, AUTH_LAYOUT,
                         [c](const RouteContext& context) -> GuardOutcome {
                           if (c.session.isInitialized()) {
                             if (!c.session.isAuthenticated()) return signInFirst(context.location);
                             return {};
                           }
                           c.scope.spawn(
                               "Failed to send a signed-out user from the authorisation page",
                               redirectOnceLoaded(
                                   c.session, context.router, context.location, context.match,
                                   [](const RouteContext& loaded) {
                                     return std::optional(signInFirst(loaded.location));
                                   },
                                   false));
                           return {};
                         }));
  routes.push_back(route(INVITE_BASE, "/invite", AUTH_LAYOUT, always(toMe())));
  routes.push_back(route(THEME_BASE, "/theme", AUTH_LAYOUT, always(toMe())));
  // The invitation code is handed to the navigation store as a side effect, then the user goes to
  // ME. As a signedInRedirect, this runs only for a signed-in user; a signed-out user stays on the
  // invite page.
  const RedirectFunction openInvite = [c](const RouteContext& context) {
    if (const auto code = context.match.param("code")) c.navigation.openInvite(std::string(*code));
    return std::optional(toMe());
  };
  const RedirectFunction openTheme = [c](const RouteContext& context) {
    if (const auto id = context.match.param("themeId")) c.navigation.openTheme(std::string(*id));
    return std::optional(toMe());
  };
  routes.push_back(route(INVITE_REGISTER, Routes::INVITE_REGISTER, AUTH_LAYOUT,
                         signedInRedirect(c, openInvite)));
  routes.push_back(
      route(INVITE_LOGIN, Routes::INVITE_LOGIN, AUTH_LAYOUT, signedInRedirect(c, openInvite)));
  routes.push_back(
      route(THEME_REGISTER, Routes::THEME_REGISTER, AUTH_LAYOUT, signedInRedirect(c, openTheme)));
  routes.push_back(
      route(THEME_LOGIN, Routes::THEME_LOGIN, AUTH_LAYOUT, signedInRedirect(c, openTheme)));
  routes.push_back(
      route(FORGOT_PASSWORD, Routes::FORGOT_PASSWORD, AUTH_LAYOUT,
            signedInRedirect(c, [](const RouteContext&) { return std::optional(toMe()); })));
  routes.push_back(route(RESET_PASSWORD, Routes::RESET_PASSWORD, AUTH_LAYOUT));
  routes.push_back(route(EMAIL_REVERT, Routes::EMAIL_REVERT, AUTH_LAYOUT));
  routes.push_back(route(VERIFY_EMAIL, Routes::VERIFY_EMAIL, AUTH_LAYOUT));
  routes.push_back(route(AUTHORIZE_IP, Routes::AUTHORIZE_IP, AUTH_LAYOUT));
  routes.push_back(route(REPORT, Routes::REPORT, AUTH_LAYOUT));
  routes.push_back(route(PENDING, Routes::PENDING, AUTH_LAYOUT, always(toMe())));
  return routes;
}

}  // namespace nerix::ClientRoutes
