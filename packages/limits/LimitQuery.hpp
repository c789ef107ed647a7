#pragma once

#include <optional>
#include <string>
#include <vector>

namespace nerix {

// What a caller says about the context of a limit; whatever it leaves out comes from the
// current user and the current selection.
struct LimitQuery {
  std::optional<std::vector<std::string>> traits = std::nullopt;
  // A guild whose features apply; an empty id means no guild.
  std::optional<std::string> guildId = std::nullopt;
  // Features that apply, taking precedence over `guildId`.
  std::optional<std::vector<std::string>> guildFeatures = std::nullopt;
};

}  // namespace nerix
