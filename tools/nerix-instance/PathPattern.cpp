/*
 * Matches "/"-separated paths segment by segment against a pattern and collects the segments that
 * fill "*". The captures are views into the given path, so that path must outlive them.
 */
#include "PathPattern.hpp"

namespace nerix::instance {
namespace {

// Takes the next segment off `rest`; `rest` starts after a "/".
std::string_view nextSegment(std::string_view& rest) {
  const auto slash = rest.find('/');
  const std::string_view segment = rest.substr(0, slash);
  // Once the last segment has been taken, rest becomes empty.
  rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
  return segment;
}

}  // namespace

std::optional<std::vector<std::string_view>> matchPath(std::string_view pattern,
                                                       std::string_view path) {
  if (pattern.empty() || path.empty() || pattern.front() != '/' || path.front() != '/') {
    return std::nullopt;
  }
  pattern.remove_prefix(1);
  path.remove_prefix(1);
  std::vector<std::string_view> captures;
  bool patternDone = false;
  bool pathDone = false;
  while (!patternDone) {
    // The last segment is noted before it is taken, so that "**" can be accepted only in final
    // position.
    patternDone = pattern.find('/') == std::string_view::npos;
    const std::string_view expected = nextSegment(pattern);
    if (expected == "**" && patternDone) return captures;
    // Running out of path while the pattern still has segments means no match.
    if (pathDone) return std::nullopt;
    pathDone = path.find('/') == std::string_view::npos;
    const std::string_view actual = nextSegment(path);
    if (expected == "*") {
      if (actual.empty()) return std::nullopt;
      captures.push_back(actual);
    } else if (expected != actual) {
      return std::nullopt;
    }
  }
  // Path segments left over after the pattern is used up mean no match.
  if (!pathDone) return std::nullopt;
  return captures;
}

}  // namespace nerix::instance
