#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "records/UserCache.hpp"
#include "records/UserRecord.hpp"

namespace nerix {

// The users a payload embeds, collected while its records are built and handed to the user store
// only once the whole payload has been read. Lookups see the staged users first, then `base`.
class StagedUsers : public UserCache {
 public:
  explicit StagedUsers(const UserCache* base = nullptr) : base_(base) {}

  UserRecordPtr getUser(Snowflake id) const override;
  // A later copy of a user replaces the staged one but keeps the private members only the
  // user's own payload carries.
  void putUser(UserRecordPtr user) override;

  bool empty() const { return users_.empty(); }
  // The staged users in the order they first arrived.
  std::vector<UserRecordPtr> take();

 private:
  const UserCache* base_;
  std::unordered_map<Snowflake, UserRecordPtr> users_;
  std::vector<Snowflake> order_;
};

}  // namespace nerix
