#pragma once

#include <boost/json/object.hpp>
#include <string>

#include "InstanceModel.hpp"

namespace nerix::instance {

// Wire forms of the model's entities: snake_case keys, ids as decimal strings, times as
// ISO-8601 text.
[[nodiscard]] std::string idText(Snowflake id);
[[nodiscard]] std::string isoTimeOf(Snowflake id);
[[nodiscard]] std::string isoTime(InstanceClock::TimePoint time);

[[nodiscard]] boost::json::object userPayload(const User& user);
// The current user, with the private members only they may see.
[[nodiscard]] boost::json::object privateUserPayload(const User& user);
[[nodiscard]] boost::json::object guildPayload(const Guild& guild);
[[nodiscard]] boost::json::object channelPayload(const InstanceModel& model,
                                                 const Channel& channel);
[[nodiscard]] boost::json::object messagePayload(const InstanceModel& model,
                                                 const Message& message);

}  // namespace nerix::instance
