#pragma once

#include <string_view>
#include <vector>

#include "lib/router/Route.hpp"

namespace nerix {

class ChannelStore;
class CoroutineScope;
class NavigationStore;
class SessionManager;

// The client's route tree and its guards: the signed-in part below "appLayout" sends a
// signed-out user to the login page with the way back in `redirect_to`; the sign-in pages below
// "authLayout" send a signed-in user on; a category or link channel opens its guild; invitation
// and theme links hand their code to the navigation store and go home.
namespace ClientRoutes {

inline constexpr std::string_view ROOT = "__root";
inline constexpr std::string_view HOME = "home";
inline constexpr std::string_view NOT_FOUND = "__notFound";
inline constexpr std::string_view CONNECTION_CALLBACK = "connectionCallback";
inline constexpr std::string_view APP_LAYOUT = "appLayout";
inline constexpr std::string_view NOTIFICATIONS = "notifications";
inline constexpr std::string_view YOU = "you";
inline constexpr std::string_view GUILDS_LAYOUT = "guildsLayout";
inline constexpr std::string_view BOOKMARKS = "bookmarks";
inline constexpr std::string_view MENTIONS = "mentions";
inline constexpr std::string_view ME = "me";
inline constexpr std::string_view FAVORITES = "favorites";
inline constexpr std::string_view FAVORITES_CHANNEL = "favoritesChannel";
inline constexpr std::string_view CHANNELS = "channels";
inline constexpr std::string_view GUILD_MEMBERS = "guildMembers";
inline constexpr std::string_view CHANNEL = "channel";
inline constexpr std::string_view MESSAGE = "message";
inline constexpr std::string_view AUTH_LAYOUT = "authLayout";
inline constexpr std::string_view LOGIN = "login";
inline constexpr std::string_view SSO_CALLBACK = "ssoCallback";
inline constexpr std::string_view REGISTER = "register";
inline constexpr std::string_view OAUTH_AUTHORIZE = "oauthAuthorize";
inline constexpr std::string_view INVITE_BASE = "inviteBase";
inline constexpr std::string_view THEME_BASE = "themeBase";
inline constexpr std::string_view INVITE_REGISTER = "inviteRegister";
inline constexpr std::string_view INVITE_LOGIN = "inviteLogin";
inline constexpr std::string_view THEME_REGISTER = "themeRegister";
inline constexpr std::string_view THEME_LOGIN = "themeLogin";
inline constexpr std::string_view FORGOT_PASSWORD = "forgotPassword";
inline constexpr std::string_view RESET_PASSWORD = "resetPassword";
inline constexpr std::string_view EMAIL_REVERT = "emailRevert";
inline constexpr std::string_view VERIFY_EMAIL = "verifyEmail";
inline constexpr std::string_view AUTHORIZE_IP = "authorizeIP";
inline constexpr std::string_view REPORT = "report";
inline constexpr std::string_view PENDING = "pending";

// What the guards consult. A guard that needs the session loaded first shows its page, loads
// the session in `scope` and then redirects when it still applies.
struct Collaborators {
  SessionManager& session;
  const ChannelStore& channels;
  NavigationStore& navigation;
  CoroutineScope& scope;
};

std::vector<RouteDefinition> build(Collaborators collaborators);

// LOGIN with `redirect_to` = `target` (a path with its query).
std::string loginRedirect(std::string_view target);

}  // namespace ClientRoutes
}  // namespace nerix
