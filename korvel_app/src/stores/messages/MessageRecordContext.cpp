/*
 * Builds the user store's record context with its blocked check replaced by a lambda asking the
 * relationship store, held by reference.
 */
#include "stores/messages/MessageRecordContext.hpp"

#include "stores/RelationshipStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

RecordContext messageRecordContext(UserStore& users, const RelationshipStore& relationships) {
  auto context = users.recordContext();
  context.isBlocked = [&relationships](Snowflake userId) {
    return relationships.isBlocked(userId);
  };
  return context;
}

}  // namespace nerix
