/*
 * Holds the pinned private channel ids in the user's order. Replacing the list notifies
 * subscribers, and lookups scan it from the front.
 */
#include "stores/UserPinnedDMStore.hpp"

#include <algorithm>

namespace nerix {

void UserPinnedDMStore::setPinnedDMs(std::vector<Snowflake> channelIds) {
  pinnedDMs_ = std::move(channelIds);
  changes_.notifyChanged();
}

std::optional<std::size_t> UserPinnedDMStore::getPinIndex(Snowflake channelId) const {
  const auto found = std::find(pinnedDMs_.begin(), pinnedDMs_.end(), channelId);
  if (found == pinnedDMs_.end()) return std::nullopt;
  // The pin position, where 0 is the first pin.
  return static_cast<std::size_t>(found - pinnedDMs_.begin());
}

}  // namespace nerix
