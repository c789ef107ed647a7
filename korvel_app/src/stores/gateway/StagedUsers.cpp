/*
 * Keeps staged users in a map for lookup and a vector of ids for arrival order. `take` returns
 * them in that order and clears both. Lookups fall back to `base` only for ids not staged.
 */
#include "stores/gateway/StagedUsers.hpp"

namespace nerix {

UserRecordPtr StagedUsers::getUser(Snowflake id) const {
  if (const auto found = users_.find(id); found != users_.end()) return found->second;
  return base_ ? base_->getUser(id) : nullptr;
}

void StagedUsers::putUser(UserRecordPtr user) {
  // A null user is ignored.
  if (!user) return;
  const Snowflake id = user->id();
  const auto [entry, added] = users_.try_emplace(id, user);
  if (added) {
    order_.push_back(id);
    return;
  }
  // A newer copy keeps the first copy's position in `order_`. It inherits private fields only when
  // the staged copy has them.
  if (entry->second->privateFields()) {
    user = std::make_shared<const UserRecord>(user->withPrivateFieldsOf(*entry->second));
  }
  entry->second = std::move(user);
}

std::vector<UserRecordPtr> StagedUsers::take() {
  std::vector<UserRecordPtr> users;
  users.reserve(order_.size());
  for (const auto id : order_) users.push_back(std::move(users_.at(id)));
  users_.clear();
  order_.clear();
  return users;
}

}  // namespace nerix
