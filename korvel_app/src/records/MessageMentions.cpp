/*
 * Decides whether a message mentions the current user, either from a raw message payload or from a
 * MessageRecord. Both entry points gather the mentioned user ids and pass them, with the channel,
 * everyone flag and mentioned roles, to one shared check. The lookup supplies the current user id
 * and the channel, guild and member finders; an empty finder counts as not found.
 */
#include "records/MessageMentions.hpp"

#include <algorithm>
#include <vector>

#include "records/RecordReader.hpp"

namespace nerix {

namespace {

bool check(Snowflake channelId, bool mentionEveryone, const std::vector<Snowflake>& mentionedUsers,
           const std::vector<Snowflake>& mentionRoles, const MentionLookup& lookup) {
  const auto channel = lookup.channel ? lookup.channel(channelId) : nullptr;
  // An unknown channel means no mention at all, even when the message mentions everyone.
  if (!channel) return false;
  if (mentionEveryone) return true;
  if (std::find(mentionedUsers.begin(), mentionedUsers.end(), lookup.currentUserId) !=
      mentionedUsers.end()) {
    return true;
  }
  // Role mentions count only in guild channels, and only through the current user's member record;
  // the guild only has to be found.
  if (channel->isPrivate() || !channel->guildId()) return false;
  const auto guildId = *channel->guildId();
  const auto guild = lookup.guild ? lookup.guild(guildId) : nullptr;
  const auto member = lookup.member ? lookup.member(guildId, lookup.currentUserId) : nullptr;
  if (!guild || !member) return false;
  return std::any_of(mentionRoles.begin(), mentionRoles.end(),
                     [&](Snowflake role) { return member->hasRole(role); });
}

}  // namespace

bool mentionsCurrentUser(const boost::json::value& message, const MentionLookup& lookup) {
  const RecordReader reader(message, "Message");
  std::vector<Snowflake> mentioned;
  const auto mentions = reader.array("mentions");
  if (mentions.hasValue()) {
    for (const auto& user : *mentions.value()) {
      // Each entry in mentions must carry an id, or reading it fails.
      mentioned.push_back(RecordReader(user, "Message.mentions").requireSnowflake("id"));
    }
  }
  return check(reader.requireSnowflake("channel_id"),
               reader.boolean("mention_everyone").valueOr(false), mentioned,
               reader.snowflakes("mention_roles").valueOr({}), lookup);
}

bool isMentioned(const MessageRecord& message, const MentionLookup& lookup) {
  std::vector<Snowflake> mentioned;
  mentioned.reserve(message.mentions().size());
  for (const auto& user : message.mentions()) mentioned.push_back(user->id());
  return check(message.channelId(), message.mentionEveryone(), mentioned, message.mentionRoles(),
               lookup);
}

}  // namespace nerix
