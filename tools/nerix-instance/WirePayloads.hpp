#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>

#include "InstanceModel.hpp"

namespace nerix::instance {

// Wire forms of the model's entities: snake_case keys, ids as decimal strings, permission sets as
// decimal strings, times as ISO-8601 text.
[[nodiscard]] std::string idText(Snowflake id);
[[nodiscard]] std::string isoTimeOf(Snowflake id);
[[nodiscard]] std::string isoTime(InstanceClock::TimePoint time);
[[nodiscard]] std::string isoTimeOfMs(std::int64_t unixMs);
// Unix milliseconds of a snowflake's creation.
[[nodiscard]] std::int64_t unixMsOf(Snowflake id);

[[nodiscard]] boost::json::object userPayload(const User& user);
// The current user, with the private members only they may see.
[[nodiscard]] boost::json::object privateUserPayload(const User& user);
// The guild's own fields, without roles, channels or members.
[[nodiscard]] boost::json::object guildPayload(const Guild& guild);
[[nodiscard]] boost::json::object rolePayload(const Role& role);
[[nodiscard]] boost::json::array rolesPayload(const Guild& guild);
[[nodiscard]] boost::json::array emojisPayload(const Guild& guild);
[[nodiscard]] boost::json::array stickersPayload(const Guild& guild);
// A member; with `withUser` false the `user` member is left out (as inside a message).
[[nodiscard]] boost::json::object memberPayload(const InstanceModel& model, const Member& member,
                                                bool withUser = true);
// A guild as READY and GUILD_CREATE carry it: `id`, `properties` (the guild's own fields),
// `roles`, `channels`, `members`, `emojis`, `stickers`, `joined_at` (of `viewer`) and
// `unavailable`.
[[nodiscard]] boost::json::object guildReadyPayload(const InstanceModel& model, const Guild& guild,
                                                    Snowflake viewer);
// The time of the channel's newest pin (ISO-8601), or null without pins.
[[nodiscard]] boost::json::value lastPinTimestamp(const InstanceModel& model, Snowflake channelId);
[[nodiscard]] boost::json::object channelPayload(const InstanceModel& model,
                                                 const Channel& channel);
[[nodiscard]] boost::json::object attachmentPayload(const InstanceModel& model, Snowflake channelId,
                                                    const Attachment& attachment);
// `viewer` is the user who reads it: their own reactions say `me` true.
[[nodiscard]] boost::json::object messagePayload(const InstanceModel& model, const Message& message,
                                                 std::optional<Snowflake> viewer = std::nullopt);
// A reaction's emoji: `id` (null for a standard emoji), `name`, and `animated` for a custom one.
[[nodiscard]] boost::json::object reactionEmojiPayload(const ReactionEmoji& emoji);
[[nodiscard]] boost::json::object relationshipPayload(const InstanceModel& model,
                                                      const Relationship& relationship);

}  // namespace nerix::instance
