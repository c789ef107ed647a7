#include "ReadyPayload.hpp"

#include <boost/json/array.hpp>
#include <set>

#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

json::object readyGuild(const InstanceModel& model, const Guild& guild, std::set<Snowflake>& others,
                        Snowflake self) {
  json::array channels;
  for (const Channel* channel : model.channelsOf(guild.id)) {
    channels.push_back(channelPayload(model, *channel));
  }
  json::array members;
  for (const Snowflake memberId : guild.memberIds) {
    const User* member = model.user(memberId);
    if (member == nullptr) continue;
    if (memberId != self) others.insert(memberId);
    members.push_back(json::object{{"user", userPayload(*member)},
                                   {"nick", nullptr},
                                   {"roles", json::array{}},
                                   {"joined_at", isoTimeOf(guild.id)}});
  }
  return json::object{{"id", idText(guild.id)},        {"properties", guildPayload(guild)},
                      {"roles", json::array{}},        {"channels", std::move(channels)},
                      {"members", std::move(members)}, {"joined_at", isoTimeOf(guild.id)},
                      {"unavailable", false}};
}

}  // namespace

json::object readyPayload(const InstanceModel& model, const User& user, std::string_view sessionId,
                          std::string_view authSessionIdHash) {
  std::set<Snowflake> others;
  json::array guilds;
  for (const Guild* guild : model.guildsOf(user.id)) {
    guilds.push_back(readyGuild(model, *guild, others, user.id));
  }
  json::array privateChannels;
  for (const Channel* channel : model.privateChannelsOf(user.id)) {
    privateChannels.push_back(channelPayload(model, *channel));
    for (const Snowflake recipient : channel->recipientIds) {
      if (recipient != user.id) others.insert(recipient);
    }
  }
  json::array users;
  for (const Snowflake id : others) {
    if (const User* other = model.user(id)) users.push_back(userPayload(*other));
  }
  return json::object{{"session_id", sessionId},
                      {"user", privateUserPayload(user)},
                      {"users", std::move(users)},
                      {"guilds", std::move(guilds)},
                      {"private_channels", std::move(privateChannels)},
                      {"relationships", json::array{}},
                      {"presences", json::array{}},
                      {"read_states", json::array{}},
                      {"user_guild_settings", json::array{}},
                      {"notes", json::object{}},
                      {"pinned_dms", json::array{}},
                      {"favorite_memes", json::array{}},
                      {"auth_session_id_hash", authSessionIdHash}};
}

}  // namespace nerix::instance
