/*
 * Builds user records from payloads and keeps them in the context's user cache. resolveUser reuses
 * a cached record for the payload's id, while storeUser always rebuilds and replaces it. Without a
 * cache, both only build records.
 */
#include "records/CachedUsers.hpp"

#include "records/RecordReader.hpp"
#include "records/UserCache.hpp"

namespace nerix {

UserRecordPtr resolveUser(const boost::json::value& payload, const RecordContext& context) {
  const RecordReader reader(payload, "User");
  const auto id = reader.requireSnowflake("id");
  if (context.users) {
    if (auto cached = context.users->getUser(id)) return cached;
  }
  return storeUser(payload, context);
}

UserRecordPtr storeUser(const boost::json::value& payload, const RecordContext& context) {
  auto user = std::make_shared<const UserRecord>(UserRecord::fromJson(payload, context.instanceId));
  if (context.users) context.users->putUser(user);
  return user;
}

}  // namespace nerix
