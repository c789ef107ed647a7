/*
 * Builds the app's client-side navigation paths and sorts a given path into a page kind. Every
 * caller-supplied id or code passes through `segment`, so it lands in exactly one path segment,
 * and composite paths are built by appending to simpler builders. The `is…` predicates test a path
 * by exact match or by prefix, using the same constants the builders start from.
 */
#include "Routes.hpp"

#include <array>

#include "lib/UrlEncoding.hpp"

namespace nerix::Routes {
namespace {

// Percent-encodes the whole value as one segment, so a "/" inside an id cannot add a path level.
std::string segment(std::string_view value) {
  return encodePathSegment(value);
}

bool startsWith(std::string_view path, std::string_view prefix) {
  // substr clamps to the path's length, so a prefix longer than the path compares unequal and
  // yields false instead of throwing.
  return path.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string dmChannel(std::string_view channelId) {
  return std::string(ME) + "/" + segment(channelId);
}

std::string favoritesChannel(std::string_view channelId) {
  return std::string(FAVORITES) + "/" + segment(channelId);
}

std::string guildMembers(std::string_view guildId) {
  return "/channels/" + segment(guildId) + "/members";
}

// A nullopt channelId stops at the guild level; guildId "g" with channelId "c" gives
// "/channels/g/c".
std::string guildChannel(std::string_view guildId, std::optional<std::string_view> channelId) {
  // Appended piece by piece: GCC 12 misreports `"…" + std::string` at -O3 (-Wrestrict).
  std::string path = "/channels/";
  path.append(segment(guildId));
  if (channelId) path.append("/").append(segment(*channelId));
  return path;
}

std::string channelMessage(std::string_view guildId, std::string_view channelId,
                           std::string_view messageId) {
  return guildChannel(guildId, channelId) + "/" + segment(messageId);
}

std::string dmChannelMessage(std::string_view channelId, std::string_view messageId) {
  return dmChannel(channelId) + "/" + segment(messageId);
}

std::string favoritesChannelMessage(std::string_view channelId, std::string_view messageId) {
  return favoritesChannel(channelId) + "/" + segment(messageId);
}

std::string inviteRegister(std::string_view code) {
  return "/invite/" + segment(code);
}

std::string inviteLogin(std::string_view code) {
  return inviteRegister(code) + "/login";
}

std::string theme(std::string_view themeId) {
  return "/theme/" + segment(themeId);
}

std::string themeLogin(std::string_view themeId) {
  return theme(themeId) + "/login";
}

bool isSpecialPage(std::string_view path) {
  return path == BOOKMARKS || path == MENTIONS || path == NOTIFICATIONS || path == YOU;
}

bool isDMRoute(std::string_view path) {
  return startsWith(path, ME);
}

bool isFavoritesRoute(std::string_view path) {
  return startsWith(path, FAVORITES);
}

bool isChannelRoute(std::string_view path) {
  return startsWith(path, "/channels/");
}

bool isGuildChannelRoute(std::string_view path) {
  // A path counts as a guild channel only if it starts with "/channels/" and matches neither the
  // DM nor the favorites prefix.
  return isChannelRoute(path) && !isDMRoute(path) && !isFavoritesRoute(path);
}

bool isAuthenticationPage(std::string_view path) {
  // The array size must equal the initializer count: any extra entry would be an empty view, and
  // an empty prefix matches every path.
  static constexpr std::array<std::string_view, 10> PREFIXES{
      LOGIN,        REGISTER,     FORGOT_PASSWORD, RESET_PASSWORD, VERIFY_EMAIL,
      AUTHORIZE_IP, EMAIL_REVERT, OAUTH_AUTHORIZE, REPORT,         CONNECTION_CALLBACK};
  for (const auto prefix : PREFIXES) {
    if (startsWith(path, prefix)) return true;
  }
  // NOT_FOUND is matched exactly, while every other entry is matched by prefix.
  return path == NOT_FOUND || startsWith(path, "/invite/") || startsWith(path, "/theme/");
}

}  // namespace nerix::Routes
