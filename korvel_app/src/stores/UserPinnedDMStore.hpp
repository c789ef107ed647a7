#pragma once

#include <optional>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// The private channels the user pinned to the top of the list, in their order.
class UserPinnedDMStore {
 public:
  const std::vector<Snowflake>& pinnedDMs() const { return pinnedDMs_; }
  void setPinnedDMs(std::vector<Snowflake> channelIds);
  bool isPinned(Snowflake channelId) const { return getPinIndex(channelId).has_value(); }
  std::optional<std::size_t> getPinIndex(Snowflake channelId) const;

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  std::vector<Snowflake> pinnedDMs_;
  ChangeNotifier changes_;
};

}  // namespace nerix
