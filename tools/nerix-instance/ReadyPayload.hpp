#pragma once

#include <boost/json/object.hpp>
#include <string_view>

#include "InstanceModel.hpp"

namespace nerix::instance {

// The READY payload of a new session: the user, their guilds (each with its properties, roles,
// channels and members) and private channels, and empty lists for what the instance does not
// model yet (relationships, read states, settings, presences). `authSessionIdHash` names the
// signed-in session that identified.
[[nodiscard]] boost::json::object readyPayload(const InstanceModel& model, const User& user,
                                               std::string_view sessionId,
                                               std::string_view authSessionIdHash);

}  // namespace nerix::instance
