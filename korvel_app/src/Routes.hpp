#pragma once

#include <optional>
#include <string>
#include <string_view>

// The client's own paths: the fixed ones, builders for the parameterised ones and the
// predicates views and guards ask of a path. Every parameter is percent-encoded as a single path
// segment, so an id or an invitation code cannot add, leave or climb segments.
namespace nerix::Routes {

inline constexpr std::string_view HOME = "/";
inline constexpr std::string_view LOGIN = "/login";
inline constexpr std::string_view REGISTER = "/register";
inline constexpr std::string_view FORGOT_PASSWORD = "/forgot";
inline constexpr std::string_view RESET_PASSWORD = "/reset";
inline constexpr std::string_view VERIFY_EMAIL = "/verify";
inline constexpr std::string_view AUTHORIZE_IP = "/authorize-ip";
inline constexpr std::string_view EMAIL_REVERT = "/wasntme";
inline constexpr std::string_view PENDING = "/pending";
inline constexpr std::string_view OAUTH_AUTHORIZE = "/oauth2/authorize";
inline constexpr std::string_view INVITE_REGISTER = "/invite/:code";
inline constexpr std::string_view INVITE_LOGIN = "/invite/:code/login";
inline constexpr std::string_view THEME_REGISTER = "/theme/:themeId";
inline constexpr std::string_view THEME_LOGIN = "/theme/:themeId/login";
inline constexpr std::string_view ME = "/channels/@me";
inline constexpr std::string_view FAVORITES = "/channels/@favorites";
inline constexpr std::string_view BOOKMARKS = "/bookmarks";
inline constexpr std::string_view MENTIONS = "/mentions";
inline constexpr std::string_view NOTIFICATIONS = "/notifications";
inline constexpr std::string_view YOU = "/you";
inline constexpr std::string_view REPORT = "/report";
inline constexpr std::string_view CONNECTION_CALLBACK = "/connection-callback";
// Where the router shows an address no route matches.
inline constexpr std::string_view NOT_FOUND = "/__notfound";

// Builders.
std::string dmChannel(std::string_view channelId);
std::string favoritesChannel(std::string_view channelId);
std::string guildMembers(std::string_view guildId);
// "/channels/<guild>/<channel>", or "/channels/<guild>" without a channel.
std::string guildChannel(std::string_view guildId,
                         std::optional<std::string_view> channelId = std::nullopt);
std::string channelMessage(std::string_view guildId, std::string_view channelId,
                           std::string_view messageId);
std::string dmChannelMessage(std::string_view channelId, std::string_view messageId);
std::string favoritesChannelMessage(std::string_view channelId, std::string_view messageId);
std::string inviteRegister(std::string_view code);
std::string inviteLogin(std::string_view code);
std::string theme(std::string_view themeId);
std::string themeLogin(std::string_view themeId);

// Predicates of a path (without query or hash).
// Exactly BOOKMARKS, MENTIONS, NOTIFICATIONS or YOU.
bool isSpecialPage(std::string_view path);
bool isDMRoute(std::string_view path);
bool isFavoritesRoute(std::string_view path);
bool isChannelRoute(std::string_view path);
bool isGuildChannelRoute(std::string_view path);
// The sign-in pages and the pages a signed-out user may see: they never send a signed-out user
// to the login page.
bool isAuthenticationPage(std::string_view path);

}  // namespace nerix::Routes
