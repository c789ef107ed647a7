#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/router/Route.hpp"

namespace nerix {

// A route's path pattern ("/channels/:guildId/:channelId"): literal segments, ":name"
// parameters that take one non-empty segment each, and a final "*" that takes one or more.
class RoutePattern {
 public:
  // Throws std::invalid_argument for a pattern that does not start with "/" or has "*" before
  // its last segment.
  explicit RoutePattern(std::string_view pattern);

  std::size_t segmentCount() const { return segments_.size(); }
  // ":name" and "*" segments.
  std::size_t parameterCount() const;

  // The parameters when the whole path matches.
  std::optional<RouteParams> match(std::string_view pathname) const;
  // The parameters when the path starts with the pattern's segments (for ancestors).
  std::optional<RouteParams> matchPrefix(std::string_view pathname) const;

  // "/a/b/" → {"a", "b", ""}; "/" → {}.
  static std::vector<std::string_view> splitPath(std::string_view pathname);

 private:
  struct Segment {
    enum class Kind { Literal, Parameter, Rest };
    Kind kind;
    std::string text;
  };

  std::optional<RouteParams> matchSegments(const std::vector<std::string_view>& parts,
                                           bool prefix) const;

  std::vector<Segment> segments_;
};

}  // namespace nerix
