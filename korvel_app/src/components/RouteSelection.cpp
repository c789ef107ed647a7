#include "components/RouteSelection.hpp"

#include <vector>

namespace nerix {

RouteSelection RouteSelection::of(std::string_view path) {
  RouteSelection selection;
  if (const auto query = path.find_first_of("?#"); query != std::string_view::npos) {
    path = path.substr(0, query);
  }
  constexpr std::string_view prefix = "/channels/";
  if (!path.starts_with(prefix)) return selection;
  path.remove_prefix(prefix.size());
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    parts.emplace_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (!parts.empty() && !parts[0].empty()) selection.guildId = parts[0];
  if (parts.size() > 1 && !parts[1].empty()) selection.channelId = parts[1];
  if (parts.size() > 2 && !parts[2].empty()) selection.messageId = parts[2];
  return selection;
}

}  // namespace nerix
