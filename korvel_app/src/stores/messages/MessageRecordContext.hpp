#pragma once

#include "records/RecordContext.hpp"

namespace nerix {

class RelationshipStore;
class UserStore;

// What message records are built with: the user store's context, and the relationship store
// deciding whose messages are blocked. Used at once; the stores outlive it.
RecordContext messageRecordContext(UserStore& users, const RelationshipStore& relationships);

}  // namespace nerix
