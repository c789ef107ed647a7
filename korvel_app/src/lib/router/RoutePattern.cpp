/*
 * Compiles a path pattern into literal, parameter and rest segments once, then matches paths
 * against them segment by segment. The pattern and each path are split by the same splitPath, so a
 * trailing slash gives a final empty segment that only an empty literal can match. match needs the
 * counts to be equal, while matchPrefix lets the path run longer, which is how ancestors read
 * their parameters.
 */
#include "lib/router/RoutePattern.hpp"

#include <stdexcept>

namespace nerix {

RoutePattern::RoutePattern(std::string_view pattern) {
  if (pattern.empty() || pattern[0] != '/') {
    throw std::invalid_argument("A route pattern starts with \"/\": " + std::string(pattern));
  }
  const auto parts = splitPath(pattern);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const auto part = parts[i];
    if (part == "*") {
      if (i + 1 != parts.size()) {
        throw std::invalid_argument("\"*\" must end a route pattern: " + std::string(pattern));
      }
      segments_.push_back({Segment::Kind::Rest, "*"});
    } else if (part.size() > 1 && part[0] == ':') {
      segments_.push_back({Segment::Kind::Parameter, std::string(part.substr(1))});
    } else {
      segments_.push_back({Segment::Kind::Literal, std::string(part)});
    }
  }
}

std::size_t RoutePattern::parameterCount() const {
  std::size_t count = 0;
  for (const auto& segment : segments_) {
    if (segment.kind != Segment::Kind::Literal) ++count;
  }
  return count;
}

std::vector<std::string_view> RoutePattern::splitPath(std::string_view pathname) {
  std::vector<std::string_view> parts;
  if (pathname.empty() || pathname == "/") return parts;
  // The leading slash is optional: "a/b" and "/a/b" both give {"a", "b"}, and an empty path gives
  // no segments.
  if (pathname[0] == '/') pathname.remove_prefix(1);
  while (true) {
    const auto end = pathname.find('/');
    parts.push_back(pathname.substr(0, end));
    if (end == std::string_view::npos) break;
    pathname.remove_prefix(end + 1);
  }
  return parts;
}

std::optional<RouteParams> RoutePattern::match(std::string_view pathname) const {
  return matchSegments(splitPath(pathname), false);
}

std::optional<RouteParams> RoutePattern::matchPrefix(std::string_view pathname) const {
  return matchSegments(splitPath(pathname), true);
}

std::optional<RouteParams> RoutePattern::matchSegments(const std::vector<std::string_view>& parts,
                                                       bool prefix) const {
  RouteParams params;
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    const auto& segment = segments_[i];
    if (segment.kind == Segment::Kind::Rest) {
      if (i >= parts.size() || parts[i].empty()) return std::nullopt;
      std::string rest;
      for (std::size_t j = i; j < parts.size(); ++j) {
        if (j > i) rest += '/';
        rest += LocationUtils::decodeComponent(parts[j]);
      }
      params.emplace("*", std::move(rest));
      return params;
    }
    if (i >= parts.size()) return std::nullopt;
    if (segment.kind == Segment::Kind::Literal) {
      // Literals are compared with the raw, undecoded part.
      if (parts[i] != segment.text) return std::nullopt;
    } else {
      if (parts[i].empty()) return std::nullopt;
      // When a parameter name repeats, the later segment's value wins.
      params.insert_or_assign(segment.text, LocationUtils::decodeComponent(parts[i]));
    }
  }
  if (!prefix && parts.size() != segments_.size()) return std::nullopt;
  return params;
}

}  // namespace nerix
