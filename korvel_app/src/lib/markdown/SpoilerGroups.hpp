#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/markdown/RenderNode.hpp"

namespace nerix::markdown {

// Spoilers of one text that hold the same web address are revealed together, so that a
// spoilered link and its embed open at once.
struct SpoilerGroups {
  // The form addresses are compared in: normalised, without a trailing "/"; none for anything
  // that is not an http or https address.
  static std::optional<std::string> normalizeAddress(std::string_view url);

  // Gives every spoiler of `nodes` that holds a web address its group key: spoilers sharing an
  // address (directly or through another spoiler) share the key, the first address of the group
  // in reading order. Returns each address with its group's key.
  static std::vector<std::pair<std::string, std::string>> assign(std::vector<RenderNode>& nodes);
};

}  // namespace nerix::markdown
