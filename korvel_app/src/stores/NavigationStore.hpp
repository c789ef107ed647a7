#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"
#include "lib/router/Location.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class Router;

// What the current address selects (guild, channel, message) and the navigation operations the
// views use. It follows the router from `initialize` on.
//
// It also holds what a route asked to open but no view shows yet: an invitation to accept and a
// shared theme to import. The views take them from here.
class NavigationStore {
 public:
  enum class Mode { Push, Replace };
  enum class Context { Dm, Favorites, Guild };

  explicit NavigationStore(Logger logger = Logger("NavigationStore"));
  NavigationStore(const NavigationStore&) = delete;
  NavigationStore& operator=(const NavigationStore&) = delete;

  // Reads the router's state and follows every change. The router must outlive the store or
  // be followed by another `initialize`.
  void initialize(Router& router);
  bool isInitialized() const { return router_ != nullptr; }

  // The route's guild part: a guild id, "@me" or "@favorites"; null outside channel routes.
  const std::optional<std::string>& guildId() const { return guildId_; }
  std::optional<Snowflake> channelId() const { return channelId_; }
  std::optional<Snowflake> messageId() const { return messageId_; }
  const Location& location() const { return location_; }
  const std::string& pathname() const { return location_.pathname; }
  const std::string& search() const { return location_.search; }
  const std::string& hash() const { return location_.hash; }
  // The id of the deepest matched route ("channel", "login", "__notFound", …).
  const std::string& routeId() const { return routeId_; }
  Context context() const;
  // "dm", "favorites" or "guild".
  std::string_view contextName() const;

  // Navigation. Each throws what the router throws.
  void navigateToGuild(std::string_view guildId, std::optional<Snowflake> channelId = std::nullopt,
                       std::optional<Snowflake> messageId = std::nullopt, Mode mode = Mode::Push);
  void navigateToDM(std::optional<Snowflake> channelId = std::nullopt,
                    std::optional<Snowflake> messageId = std::nullopt, Mode mode = Mode::Push);
  void navigateToFavorites(std::optional<Snowflake> channelId = std::nullopt,
                           std::optional<Snowflake> messageId = std::nullopt,
                           Mode mode = Mode::Push);
  // When the current address selects `channelId` with a message, goes to the channel alone.
  void clearMessageIdForChannel(Snowflake channelId, Mode mode = Mode::Replace);
  // A path of this origin (a link the page took over, a page action); throws
  // std::invalid_argument for any other address.
  void navigateTo(std::string_view href, Mode mode = Mode::Push);
  bool back();
  bool forward();
  bool canGoBack() const;
  bool canGoForward() const;

  // The channel or message path for a guild part: "@me" or none gives the private-channel
  // path, "@favorites" the favourites path, anything else the guild's.
  static std::string buildChannelPath(const std::optional<std::string_view>& guildId,
                                      Snowflake channelId);
  static std::string buildMessagePath(const std::optional<std::string_view>& guildId,
                                      Snowflake channelId, Snowflake messageId);

  // An invitation or theme a route asked to open; cleared by the view that shows it.
  const std::optional<std::string>& pendingInviteCode() const { return pendingInviteCode_; }
  const std::optional<std::string>& pendingThemeId() const { return pendingThemeId_; }
  void openInvite(std::string code);
  void openTheme(std::string themeId);
  void dismissPendingInvite();
  void dismissPendingTheme();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void follow();
  void go(const std::string& path, Mode mode, std::string_view what);
  Router& router() const;

  Logger logger_;
  Router* router_ = nullptr;
  ChangeNotifier::Subscription routerChanges_;
  Location location_;
  std::string routeId_;
  std::optional<std::string> guildId_;
  std::optional<Snowflake> channelId_;
  std::optional<Snowflake> messageId_;
  std::optional<std::string> pendingInviteCode_;
  std::optional<std::string> pendingThemeId_;
  ChangeNotifier changes_;
};

}  // namespace nerix
