#pragma once

#include <map>
#include <memory>

#include "records/UserCache.hpp"
#include "records/UserRecord.hpp"

namespace nerix {

// A user cache over a map, standing in for the user store.
class MapUserCache : public UserCache {
 public:
  std::shared_ptr<const UserRecord> getUser(Snowflake id) const override {
    const auto it = users_.find(id);
    return it == users_.end() ? nullptr : it->second;
  }
  void putUser(std::shared_ptr<const UserRecord> user) override {
    ++puts_;
    users_[user->id()] = std::move(user);
  }
  std::size_t size() const { return users_.size(); }
  int puts() const { return puts_; }

 private:
  std::map<Snowflake, std::shared_ptr<const UserRecord>> users_;
  int puts_ = 0;
};

}  // namespace nerix
