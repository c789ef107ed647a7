#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "lib/router/Location.hpp"

namespace nerix {

class Router;

// A route's parameters by name (":guildId" → "guildId"), percent-decoded.
using RouteParams = std::map<std::string, std::string, std::less<>>;

// One route of a matched list with the parameters its own pattern took from the address.
struct RouteMatch {
  std::string routeId;
  RouteParams params;

  std::optional<std::string_view> param(std::string_view name) const {
    const auto it = params.find(name);
    return it == params.end() ? std::nullopt : std::optional<std::string_view>(it->second);
  }
  bool operator==(const RouteMatch&) const = default;
};

// What a guard, a leave hook or a preload step sees: the router, the address being entered (or
// left) and the route's own match.
struct RouteContext {
  Router& router;
  const Location& location;
  const RouteMatch& match;
};

// A guard's answer that sends the transition elsewhere. `to` is a path with optional query and
// hash, resolved against the address being entered; it must stay on this origin. A guard may
// also throw it.
struct Redirect {
  std::string to;
  bool replace = true;
};

// A guard's answer that shows the not-found route for the address. A guard may also throw it.
struct NotFound {};

// Nothing (enter), a redirect or the not-found marker.
using GuardOutcome = std::variant<std::monostate, Redirect, NotFound>;

// A route of the tree. Routes without a path are layouts: they are entered and left with the
// routes below them and never match an address themselves.
struct RouteDefinition {
  using Guard = std::function<GuardOutcome(const RouteContext&)>;
  using Hook = std::function<void(const RouteContext&)>;

  std::string id;
  // A pattern of literal segments, ":name" parameters and a final "*" that takes the rest.
  std::optional<std::string> path;
  std::optional<std::string> parentId;
  Guard onEnter;
  Hook onLeave;
  // Work worth doing before the route is entered (data the view will need); run once per
  // route, path and query until it fails.
  Hook preload;
};

}  // namespace nerix
