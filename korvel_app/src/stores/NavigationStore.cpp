/*
 * Mirrors the router's deepest matched route into guild, channel and message fields and notifies
 * observers only when one of them, the location or the route id actually changed. Navigation
 * methods build paths through `Routes` and hand them to `RouterUtils` as push or replace. The
 * store also holds an invitation code and a theme id that routes asked to open, notifying on each
 * real change. `initialize` must run before any navigation, because `router()` throws until then.
 */
#include "stores/NavigationStore.hpp"

#include <stdexcept>

#include "Routes.hpp"
#include "constants/PseudoGuildIds.hpp"
#include "lib/router/Router.hpp"
#include "utils/RouterUtils.hpp"

namespace nerix {
namespace {

// A parameter that is present but does not parse gives nullopt, exactly like a missing one.
std::optional<Snowflake> snowflakeParam(const RouteMatch& match, std::string_view name) {
  const auto value = match.param(name);
  return value ? Snowflake::parse(*value) : std::nullopt;
}

std::string_view modeName(NavigationStore::Mode mode) {
  return mode == NavigationStore::Mode::Push ? "push" : "replace";
}

}  // namespace

NavigationStore::NavigationStore(Logger logger) : logger_(std::move(logger)) {}

void NavigationStore::initialize(Router& router) {
  // `router_` is set before the first `follow`, which dereferences it unchecked.
  router_ = &router;
  routerChanges_ = router.subscribe([this] { follow(); });
  follow();
}

Router& NavigationStore::router() const {
  if (!router_) throw std::logic_error("NavigationStore is not initialised");
  return *router_;
}

// Without a matched leaf, every field ends up empty and the route id is "".
void NavigationStore::follow() {
  const auto& state = router_->state();
  const auto* leaf = state.leaf();
  std::optional<std::string> guildId;
  std::optional<Snowflake> channelId;
  std::optional<Snowflake> messageId;
  std::string routeId;
  if (leaf) {
    routeId = leaf->routeId;
    if (const auto guild = leaf->param("guildId")) guildId = std::string(*guild);
    channelId = snowflakeParam(*leaf, "channelId");
    messageId = snowflakeParam(*leaf, "messageId");
  }
  // The fixed private and favourites paths carry their guild part in the path itself.
  if (!guildId && Routes::isFavoritesRoute(state.location.pathname)) {
    guildId = std::string(FAVORITES_GUILD_ID);
  } else if (!guildId && Routes::isDMRoute(state.location.pathname)) {
    guildId = std::string(ME_GUILD_ID);
  }
  // An identical router notification changes nothing and notifies no one, while a change to the
  // location alone, such as a new search string, still notifies.
  if (state.location == location_ && routeId == routeId_ && guildId == guildId_ &&
      channelId == channelId_ && messageId == messageId_) {
    return;
  }
  location_ = state.location;
  routeId_ = std::move(routeId);
  guildId_ = std::move(guildId);
  channelId_ = channelId;
  messageId_ = messageId;
  changes_.notifyChanged();
}

NavigationStore::Context NavigationStore::context() const {
  // A missing guild part counts as Dm, so non-channel routes report the Dm context.
  if (!guildId_ || *guildId_ == ME_GUILD_ID) return Context::Dm;
  if (*guildId_ == FAVORITES_GUILD_ID) return Context::Favorites;
  return Context::Guild;
}

std::string_view NavigationStore::contextName() const {
  switch (context()) {
    case Context::Dm:
      return "dm";
    case Context::Favorites:
      return "favorites";
    case Context::Guild:
      return "guild";
  }
  // This is reached only for a value outside the three enumerators.
  return "dm";
}

void NavigationStore::go(const std::string& path, Mode mode, std::string_view what) {
  logger_.debug(std::string(what) + path + " (" + std::string(modeName(mode)) + ")");
  if (mode == Mode::Push) {
    RouterUtils::transitionTo(router(), path);
  } else {
    RouterUtils::replaceWith(router(), path);
  }
}

void NavigationStore::navigateToGuild(std::string_view guildId, std::optional<Snowflake> channelId,
                                      std::optional<Snowflake> messageId, Mode mode) {
  std::string path;
  // A message id without a channel id is ignored, and the guild's own path is used.
  if (channelId && messageId) {
    path = Routes::channelMessage(guildId, channelId->toString(), messageId->toString());
  } else if (channelId) {
    path = Routes::guildChannel(guildId, channelId->toString());
  } else {
    path = Routes::guildChannel(guildId);
  }
  go(path, mode, "navigateToGuild: ");
}

void NavigationStore::navigateToDM(std::optional<Snowflake> channelId,
                                   std::optional<Snowflake> messageId, Mode mode) {
  // Without a channel this stays the plain ME path, and a lone message id is ignored.
  std::string path(Routes::ME);
  if (channelId && messageId) {
    path = Routes::dmChannelMessage(channelId->toString(), messageId->toString());
  } else if (channelId) {
    path = Routes::dmChannel(channelId->toString());
  }
  go(path, mode, "navigateToDM: ");
}

void NavigationStore::navigateToFavorites(std::optional<Snowflake> channelId,
                                          std::optional<Snowflake> messageId, Mode mode) {
  std::string path(Routes::FAVORITES);
  if (channelId && messageId) {
    path = Routes::favoritesChannelMessage(channelId->toString(), messageId->toString());
  } else if (channelId) {
    path = Routes::favoritesChannel(channelId->toString());
  }
  go(path, mode, "navigateToFavorites: ");
}

void NavigationStore::clearMessageIdForChannel(Snowflake channelId, Mode mode) {
  // Nothing happens unless the current route selects this very channel together with a message.
  if (channelId_ != channelId || !messageId_) return;
  const std::optional<std::string_view> guild =
      guildId_ ? std::optional<std::string_view>(*guildId_) : std::nullopt;
  // The current guild part is reused, so a null guild gives the private-channel path.
  const auto path = buildChannelPath(guild, channelId);
  if (mode == Mode::Push) {
    RouterUtils::transitionTo(router(), path);
  } else {
    RouterUtils::replaceWith(router(), path);
  }
}

void NavigationStore::navigateTo(std::string_view href, Mode mode) {
  // The address is rejected before the router is touched, so a foreign link never changes history.
  if (!LocationUtils::isSameOriginPath(href)) {
    throw std::invalid_argument("Not a path of this origin");
  }
  if (mode == Mode::Push) {
    RouterUtils::transitionTo(router(), href);
  } else {
    RouterUtils::replaceWith(router(), href);
  }
}

// `router()` throws `std::logic_error` before `initialize`, whereas `canGoBack` below simply
// answers false.
bool NavigationStore::back() {
  return router().back();
}

bool NavigationStore::forward() {
  return router().forward();
}

bool NavigationStore::canGoBack() const {
  return router_ && router_->canGoBack();
}

bool NavigationStore::canGoForward() const {
  return router_ && router_->canGoForward();
}

std::string NavigationStore::buildChannelPath(const std::optional<std::string_view>& guildId,
                                              Snowflake channelId) {
  // For example, guild part "123" and channel 456 give `Routes::guildChannel("123", "456")`.
  if (!guildId || *guildId == ME_GUILD_ID) return Routes::dmChannel(channelId.toString());
  if (*guildId == FAVORITES_GUILD_ID) return Routes::favoritesChannel(channelId.toString());
  return Routes::guildChannel(*guildId, channelId.toString());
}

std::string NavigationStore::buildMessagePath(const std::optional<std::string_view>& guildId,
                                              Snowflake channelId, Snowflake messageId) {
  // The message id is appended to the channel path, so channel path P and message 789 give P +
  // "/789".
  return buildChannelPath(guildId, channelId) + "/" + messageId.toString();
}

void NavigationStore::openInvite(std::string code) {
  // Opening the same code again neither logs nor notifies; a different code replaces the held one.
  if (pendingInviteCode_ == code) return;
  logger_.info("Invitation to open: the accept dialog is not part of this client yet");
  pendingInviteCode_ = std::move(code);
  changes_.notifyChanged();
}

void NavigationStore::openTheme(std::string themeId) {
  if (pendingThemeId_ == themeId) return;
  logger_.info("Shared theme to open: theme import is not part of this client yet");
  pendingThemeId_ = std::move(themeId);
  changes_.notifyChanged();
}

void NavigationStore::dismissPendingInvite() {
  // Dismissing when nothing is held is a no-op, so observers are not notified needlessly.
  if (!pendingInviteCode_) return;
  pendingInviteCode_.reset();
  changes_.notifyChanged();
}

void NavigationStore::dismissPendingTheme() {
  if (!pendingThemeId_) return;
  pendingThemeId_.reset();
  changes_.notifyChanged();
}

}  // namespace nerix
