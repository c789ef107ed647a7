/*
 * Compiles the route table, matches addresses against it and runs transitions that call the guards
 * of the routes entered and the hooks of the routes left. start, navigate and the history steps
 * all end in transition. It matches the target, enters the routes after the kept shared prefix,
 * follows redirects by recursing, runs the leave hooks, then records the history entry and state_
 * and notifies subscribers. generation_ lets a guard or hook that navigates on its own cut the
 * outer transition short. Guard and redirect failures go through fail, which records them in
 * state_ before they are rethrown.
 */
#include "lib/router/Router.hpp"

#include <algorithm>
#include <stdexcept>

namespace nerix {
namespace {

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

// `href` resolved against `base`; only addresses of this origin pass.
Location resolveAgainst(std::string_view href, const Location& base) {
  // Control characters (below 0x20, and 0x7f) are refused before any other check, whatever the
  // form of href.
  if (hasControlCharacter(href)) {
    throw std::invalid_argument("Not an address of this origin: control characters");
  }
  // An empty href stands for the base itself, returned without normalising.
  if (href.empty()) return base;
  if (href[0] == '/') {
    if (!LocationUtils::isSameOriginPath(href)) {
      throw std::invalid_argument("Not an address of this origin: " + std::string(href));
    }
  } else {
    // A scheme ("https:", "javascript:") before any path, query or hash leaves the origin.
    const auto special = href.find_first_of(":/?#\\");
    // Whichever of these characters comes first decides. "javascript:x" and "a\b" are refused,
    // while "sub/a:b" and "?q=a:b" pass because "/" or "?" comes before the colon.
    if (special != std::string_view::npos && (href[special] == ':' || href[special] == '\\')) {
      throw std::invalid_argument("Not an address of this origin: " + std::string(href));
    }
  }
  return LocationUtils::normalize(LocationUtils::resolve(href, base));
}

}  // namespace

std::string NavigateTarget::href() const {
  std::string out = path + LocationUtils::buildSearch(query);
  // The hash gets exactly one leading "#": "top" and "#top" both give "#top".
  if (!hash.empty()) out += hash[0] == '#' ? hash : "#" + hash;
  return out;
}

bool RouterState::isActive(std::string_view routeId) const {
  return std::any_of(matches.begin(), matches.end(),
                     [&](const RouteMatch& match) { return match.routeId == routeId; });
}

Router::Router(std::vector<RouteDefinition> routes, Options options, Logger logger)
    : options_(std::move(options)),
      logger_(std::move(logger)),
      history_(HistoryEntry{}, options_.historyLimit) {
  // Table position is the last tie-break of the matching order, because routes_ iterates by id and
  // loses it.
  std::size_t index = 0;
  for (auto& definition : routes) {
    CompiledRoute compiled;
    if (definition.path) compiled.pattern.emplace(*definition.path);
    compiled.tableIndex = index++;
    auto id = definition.id;
    compiled.definition = std::move(definition);
    if (!routes_.emplace(id, std::move(compiled)).second) {
      throw std::invalid_argument("Duplicate route id: " + id);
    }
  }
  for (const auto& [id, route] : routes_) {
    std::optional<std::string> parent = route.definition.parentId;
    // Walks the ancestor chain of every route. Each parent must exist, and a chain longer than the
    // number of routes can only come from a cycle.
    for (std::size_t depth = 0; parent; ++depth) {
      const auto it = routes_.find(*parent);
      if (it == routes_.end()) throw std::invalid_argument("Unknown parent route: " + *parent);
      if (depth > routes_.size()) throw std::invalid_argument("Route cycle at: " + id);
      parent = it->second.definition.parentId;
    }
    // Routes without a path are never matched directly; they enter only as ancestors of a matched
    // route.
    if (route.pattern) matchOrder_.push_back(&route);
  }
  if (!routes_.contains(options_.notFoundRouteId)) {
    throw std::invalid_argument("No not-found route: " + options_.notFoundRouteId);
  }
  // Example: "/channels/@me/:c" and "/channels/:g/:c" both have three segments. The one with one
  // parameter sorts first, so it wins "/channels/@me/5".
  std::sort(matchOrder_.begin(), matchOrder_.end(),
            [](const CompiledRoute* a, const CompiledRoute* b) {
              const auto aSegments = a->pattern->segmentCount();
              const auto bSegments = b->pattern->segmentCount();
              if (aSegments != bSegments) return aSegments > bSegments;
              const auto aParameters = a->pattern->parameterCount();
              const auto bParameters = b->pattern->parameterCount();
              if (aParameters != bParameters) return aParameters < bParameters;
              const bool aParent = a->definition.parentId.has_value();
              const bool bParent = b->definition.parentId.has_value();
              if (aParent != bParent) return aParent;
              return a->tableIndex < b->tableIndex;
            });
}

void Router::start(std::string_view href) {
  Location location;
  try {
    // A refused start address leaves location as a default-constructed Location.
    location = resolveAgainst(href, Location{});
  } catch (const std::invalid_argument& error) {
    logger_.warn("Start address refused, starting at \"/\":", error.what());
  }
  // Recorded before the guards run, so the history and state hold the start address even if the
  // initial guard check throws. A guard that resolves a relative address works from it.
  history_.replace(HistoryEntry{location, nullptr});
  state_.location = location;
  NavigateOptions options;
  options.replace = true;
  options.scroll = ScrollMode::Preserve;
  try {
    // With forced set, nothing counts as kept, so the guard of every matched route runs.
    transition(std::move(location), std::move(options), Kind::Navigate, true, 0);
  } catch (const std::exception& error) {
    logger_.error("initial guard check failed", error);
  } catch (...) {
    logger_.error("initial guard check failed", std::current_exception());
  }
}

void Router::navigate(std::string_view href, NavigateOptions options) {
  // resolveTo throws before any transition starts, so an address of another origin changes no
  // state.
  transition(resolveTo(href), std::move(options), Kind::Navigate, false, 0);
}

void Router::navigate(const NavigateTarget& target, NavigateOptions options) {
  navigate(target.href(), std::move(options));
}

bool Router::back() {
  if (!history_.back()) return false;
  stepToCurrentEntry();
  return true;
}

bool Router::forward() {
  if (!history_.forward()) return false;
  stepToCurrentEntry();
  return true;
}

void Router::stepToCurrentEntry() {
  auto entry = history_.current();
  auto normalised = LocationUtils::normalize(entry.location);
  // A stored entry that normalising changes is rewritten in place, so the history holds the
  // address the state will show.
  if (normalised != entry.location) history_.replace(HistoryEntry{normalised, entry.state});
  NavigateOptions options;
  options.scroll = ScrollMode::Preserve;
  options.state = std::move(entry.state);
  // A HistoryStep transition neither pushes nor replaces, because the entry already exists; only a
  // redirect switches to Navigate.
  transition(std::move(normalised), std::move(options), Kind::HistoryStep, false, 0);
}

Location Router::resolveTo(std::string_view href) const {
  return resolveAgainst(href, state_.location);
}

std::vector<RouteMatch> Router::matchRoutes(const Location& location) const {
  const CompiledRoute* leaf = nullptr;
  for (const auto* route : matchOrder_) {
    if (route->pattern->match(location.pathname)) {
      leaf = route;
      break;
    }
  }
  if (!leaf) return {RouteMatch{options_.notFoundRouteId, {}}};
  std::vector<RouteMatch> matches;
  for (const auto* route = leaf; route;) {
    RouteParams params;
    if (route->pattern) {
      // Ancestors read their parameters by prefix. An ancestor whose pattern does not prefix the
      // path gets empty parameters rather than failing the match.
      params = route->pattern->matchPrefix(location.pathname).value_or(RouteParams{});
    }
    matches.push_back(RouteMatch{route->definition.id, std::move(params)});
    const auto& parent = route->definition.parentId;
    // The constructor checked that every parent exists, so find cannot return end here.
    route = parent ? &routes_.find(*parent)->second : nullptr;
  }
  std::reverse(matches.begin(), matches.end());
  return matches;
}

std::size_t Router::sharedPrefix(const std::vector<RouteMatch>& a,
                                 const std::vector<RouteMatch>& b) {
  std::size_t shared = 0;
  while (shared < a.size() && shared < b.size() && a[shared] == b[shared]) {
    ++shared;
  }
  return shared;
}

std::size_t Router::keptMatches(const std::vector<RouteMatch>& matches,
                                const Location& target) const {
  // Example: the current list and the target list are both [root, channel], but the target has a
  // new query. sharedPrefix gives 2, the condition holds and kept drops to 1, so the channel's
  // guard runs again.
  auto kept = sharedPrefix(state_.matches, matches);
  // The deepest route reads the query too: a new query enters it again.
  if (kept > 0 && kept == matches.size() && kept == state_.matches.size() &&
      target.search != state_.location.search) {
    --kept;
  }
  return kept;
}

void Router::transition(Location target, NavigateOptions options, Kind kind, bool forced,
                        std::size_t redirects) {
  // redirects counts the redirects followed so far. Calls with 0 to 16 proceed, and the call
  // reached by a seventeenth redirect fails.
  if (redirects > MAX_REDIRECTS) {
    fail(std::make_exception_ptr(
        std::runtime_error("Too many redirects, stopped at " + target.href())));
    std::rethrow_exception(state_.error);
  }
  // Taken before any guard runs. A nested navigate from a guard or hook raises generation_, and
  // the checks below notice it.
  const auto generation = ++generation_;
  state_.navigating = true;
  state_.pending = target;

  auto matches = matchRoutes(target);
  const auto kept = forced ? 0 : keptMatches(matches, target);
  for (std::size_t i = kept; i < matches.size(); ++i) {
    const auto& route = routes_.find(matches[i].routeId)->second.definition;
    if (!route.onEnter) continue;
    GuardOutcome outcome;
    try {
      // A guard may return its outcome or throw Redirect or NotFound. Any other exception fails
      // the transition and propagates.
      outcome = route.onEnter(RouteContext{*this, target, matches[i]});
    } catch (const Redirect& redirect) {
      outcome = redirect;
    } catch (const NotFound&) {
      outcome = NotFound{};
    } catch (...) {
      fail(std::current_exception());
      throw;
    }
    // The guard navigated itself: that transition won.
    if (generation != generation_) return;
    if (const auto* redirect = std::get_if<Redirect>(&outcome)) {
      Location next;
      try {
        // Resolved against the target, not the current address, so a relative redirect is relative
        // to where the guard was going.
        next = resolveAgainst(redirect->to, target);
      } catch (...) {
        fail(std::current_exception());
        throw;
      }
      // A replacing redirect takes the place of the entry this transition would have made: a
      // push stays a push (the address that redirected never enters the history), a step
      // through the history replaces the entry stepped to.
      NavigateOptions redirected;
      redirected.replace = redirect->replace && (kind == Kind::HistoryStep || options.replace);
      redirected.scroll = options.scroll;
      // The scroll mode carries over to the redirect, but the history state does not.
      transition(std::move(next), std::move(redirected), Kind::Navigate, false, redirects + 1);
      return;
    }
    if (std::holds_alternative<NotFound>(outcome)) {
      // The not-found route replaces the whole list. Its own guard does not run, and the guards
      // after this one are skipped.
      matches = {RouteMatch{options_.notFoundRouteId, {}}};
      break;
    }
  }

  const auto previous = state_.matches;
  // kept is computed again because a NotFound outcome may have changed matches. Leave hooks run
  // while state_ still shows the old location.
  leaveRoutes(previous, forced ? 0 : keptMatches(matches, target));
  // An onLeave hook that navigated started its own transition, which wins.
  if (generation != generation_) return;

  if (kind == Kind::Navigate) {
    HistoryEntry entry{target, options.state};
    // Navigating to the address of the current entry replaces it, so repeating a navigation does
    // not stack duplicate entries.
    if (options.replace || target == history_.current().location) {
      history_.replace(std::move(entry));
    } else {
      history_.push(std::move(entry));
    }
  }
  state_.location = std::move(target);
  state_.matches = std::move(matches);
  state_.navigating = false;
  state_.pending.reset();
  state_.error = nullptr;
  state_.historyState = std::move(options.state);
  state_.scroll = options.scroll;
  changes_.notifyChanged();
}

void Router::leaveRoutes(const std::vector<RouteMatch>& left, std::size_t keep) {
  // Goes deepest first and stops at index keep, so children leave before their parents.
  for (std::size_t i = left.size(); i-- > keep;) {
    const auto it = routes_.find(left[i].routeId);
    if (it == routes_.end() || !it->second.definition.onLeave) continue;
    try {
      it->second.definition.onLeave(RouteContext{*this, state_.location, left[i]});
    } catch (const std::exception& error) {
      logger_.error("onLeave failed for route " + left[i].routeId, error);
    }
  }
}

void Router::fail(std::exception_ptr error) {
  // location and matches stay as they were; only the error and the in-progress fields change.
  state_.error = std::move(error);
  state_.navigating = false;
  state_.pending.reset();
  changes_.notifyChanged();
}

void Router::preload(std::string_view href) {
  const auto location = resolveTo(href);
  for (const auto& match : matchRoutes(location)) {
    const auto& route = routes_.find(match.routeId)->second.definition;
    if (!route.preload) continue;
    const auto key = route.id + "|" + location.pathname + "|" + location.search;
    // The key goes in before the preload runs and comes out again when it throws a std::exception,
    // so a failed preload can be retried.
    if (!preloaded_.insert(key).second) continue;
    try {
      route.preload(RouteContext{*this, location, match});
    } catch (const std::exception& error) {
      logger_.error("preload failed", error);
      preloaded_.erase(key);
    }
  }
}

}  // namespace nerix
