#pragma once

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/Logger.hpp"
#include "lib/router/Location.hpp"
#include "lib/router/Route.hpp"
#include "lib/router/RoutePattern.hpp"
#include "lib/router/RouterHistory.hpp"

namespace nerix {

// After a transition: scroll to the hash's element or the top ("top"), or leave the page where
// it is ("preserve"). The page does the scrolling.
enum class ScrollMode { Top, Preserve };

struct NavigateOptions {
  bool replace = false;
  ScrollMode scroll = ScrollMode::Top;
  // The page's own state for the history entry.
  boost::json::value state;
};

// A path with its query parameters and hash ("#" optional).
struct NavigateTarget {
  std::string path;
  QueryParams query;
  std::string hash;

  std::string href() const;
};

struct RouterState {
  Location location;
  // Root first; the not-found route alone when nothing matched.
  std::vector<RouteMatch> matches;
  bool navigating = false;
  std::optional<Location> pending;
  // The failure of the last transition, cleared by the next one that completes.
  std::exception_ptr error;
  boost::json::value historyState;
  ScrollMode scroll = ScrollMode::Preserve;

  const RouteMatch* leaf() const { return matches.empty() ? nullptr : &matches.back(); }
  bool isActive(std::string_view routeId) const;
};

// The client's router: matches addresses of its own origin against the route tree, runs the
// guards of the routes a transition enters and the leave hooks of those it leaves, follows
// redirects and keeps its own history (a native core has no browser history).
//
// A transition keeps the matched routes it shares with the current list (same route, same
// parameters; the deepest one also the same query) and enters the rest. Matching order: more path
// segments first; with as many, fewer parameters; then a route with a parent before one without;
// otherwise table order. The winner's ancestors form the matched list with it, root first.
// Addresses are normalised: trailing slashes go.
//
// Guards run synchronously; a guard that has to wait for something shows its route and
// navigates later itself.
class Router {
 public:
  // A longer chain of redirects is a loop and fails the transition.
  static constexpr std::size_t MAX_REDIRECTS = 16;

  struct Options {
    std::string notFoundRouteId = "__notFound";
    std::size_t historyLimit = RouterHistory::DEFAULT_LIMIT;
  };

  // Throws std::invalid_argument for a tree with duplicate ids, unknown parents, a cycle, a bad
  // pattern or no not-found route.
  Router(std::vector<RouteDefinition> routes, Options options, Logger logger = Logger("Router"));
  Router(const Router&) = delete;
  Router& operator=(const Router&) = delete;

  // Takes the start address (normalised; the entry is replaced when that changed it) and runs
  // the initial guard check: every matched route is entered, as a replace that keeps the scroll
  // position. A failure is logged ("initial guard check failed") and not thrown.
  void start(std::string_view href);

  // Goes to `href` (a path of this origin, or one relative to the current address: "?q", "#h",
  // "sub/path"). Throws std::invalid_argument for an address of another origin, and passes on a
  // guard's failure after recording it in the state.
  void navigate(std::string_view href, NavigateOptions options = {});
  void navigate(const NavigateTarget& target, NavigateOptions options = {});
  // One history step; false at either end.
  bool back();
  bool forward();
  bool canGoBack() const { return history_.canGoBack(); }
  bool canGoForward() const { return history_.canGoForward(); }

  // Runs the preload steps of the routes `href` matches, once per route, path and query; a
  // failed preload is logged ("preload failed") and may run again.
  void preload(std::string_view href);
  // `href` resolved against the current address and normalised. Throws std::invalid_argument
  // like `navigate`.
  Location resolveTo(std::string_view href) const;
  std::vector<RouteMatch> matchRoutes(const Location& location) const;

  const RouterState& state() const { return state_; }
  const RouterHistory& history() const { return history_; }
  bool hasRoute(std::string_view id) const { return routes_.contains(id); }

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  struct CompiledRoute {
    RouteDefinition definition;
    std::optional<RoutePattern> pattern;
    std::size_t tableIndex = 0;
  };
  enum class Kind { Navigate, HistoryStep };

  void transition(Location target, NavigateOptions options, Kind kind, bool forced,
                  std::size_t redirects);
  void leaveRoutes(const std::vector<RouteMatch>& left, std::size_t keep);
  void fail(std::exception_ptr error);
  void stepToCurrentEntry();
  // How many of `matches` stay entered from the current list.
  std::size_t keptMatches(const std::vector<RouteMatch>& matches, const Location& target) const;
  static std::size_t sharedPrefix(const std::vector<RouteMatch>& a,
                                  const std::vector<RouteMatch>& b);

  Options options_;
  Logger logger_;
  std::map<std::string, CompiledRoute, std::less<>> routes_;
  // Routes with a path, in matching order.
  std::vector<const CompiledRoute*> matchOrder_;
  RouterHistory history_;
  RouterState state_;
  std::set<std::string, std::less<>> preloaded_;
  // Counts transitions, so a transition that a guard or hook superseded stops.
  std::uint64_t generation_ = 0;
  ChangeNotifier changes_;
};

}  // namespace nerix
