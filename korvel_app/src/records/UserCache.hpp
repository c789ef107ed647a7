#pragma once

#include <memory>

#include "snowflake/Snowflake.hpp"

namespace nerix {

class UserRecord;

// Where record builders find users already known and put the users a payload embeds. The user
// store implements it; builders given none cache nothing.
class UserCache {
 public:
  virtual ~UserCache() = default;
  virtual std::shared_ptr<const UserRecord> getUser(Snowflake id) const = 0;
  virtual void putUser(std::shared_ptr<const UserRecord> user) = 0;
};

}  // namespace nerix
