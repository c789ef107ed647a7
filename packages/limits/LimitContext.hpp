#pragma once

#include <functional>
#include <set>
#include <string>

namespace nerix {

// What a limit is resolved for: the traits of a user and the features of a guild.
struct LimitContext {
  std::set<std::string, std::less<>> traits;
  std::set<std::string, std::less<>> guildFeatures;
};

}  // namespace nerix
