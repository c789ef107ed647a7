#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ApiExchange.hpp"
#include "InstanceModel.hpp"

namespace nerix::instance {

// A create request (a JSON body, or a multipart form with "payload_json" and files), read and
// checked against the channel and the sender. Throws ApiFailure (400) for a body or form that
// cannot be read.
NewMessage readNewMessage(const InstanceModel& model, const ApiRequest& request,
                          const Channel& channel, const User& sender);

}  // namespace nerix::instance
