#pragma once

#include <boost/json/object.hpp>
#include <string_view>

#include "InstanceModel.hpp"

namespace nerix::instance {

// The READY payload of a new session, built from the model: the user, every user they share a
// guild, a private channel or a relationship with, their guilds (each with properties, roles,
// all channels, members, emojis and stickers), private channels, relationships, presences,
// read states, settings, notification settings, notes and pinned DMs. `authSessionIdHash` names
// the signed-in session that identified.
[[nodiscard]] boost::json::object readyPayload(const InstanceModel& model, const User& user,
                                               std::string_view sessionId,
                                               std::string_view authSessionIdHash);

}  // namespace nerix::instance
