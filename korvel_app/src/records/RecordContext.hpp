#pragma once

#include <functional>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix {

class UserCache;

// What a builder needs to know beyond the payload: the instance the record belongs to, who the
// current user is, where users are cached and whom the current user blocked.
struct RecordContext {
  std::string instanceId;
  Snowflake currentUserId;
  // Not owned; the user store outlives every build. Null means nothing is cached.
  UserCache* users = nullptr;
  // Null means nobody is blocked.
  std::function<bool(Snowflake)> isBlocked = {};
};

}  // namespace nerix
