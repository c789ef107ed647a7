#pragma once

#include <boost/json/value.hpp>

#include "records/RecordContext.hpp"
#include "records/UserRecord.hpp"

namespace nerix {

// The cached user of the payload's id when there is one, else a record built from the payload
// and put into the cache.
UserRecordPtr resolveUser(const boost::json::value& payload, const RecordContext& context);

// A record built from the payload that replaces the cached one.
UserRecordPtr storeUser(const boost::json::value& payload, const RecordContext& context);

}  // namespace nerix
