/*
 * Builds the READY object a new session receives by walking the model outward from one user.
 * readyPayload first gathers the user's guilds, private channels and relationships, collecting
 * every other user id they touch into one sorted set, then emits a user object and any visible
 * presence for each of those ids. Stored per-user state is then layered over defaults:
 * synchronised settings over defaultUserSettings, each notification-settings entry over a full
 * default shape through guildSettingsEntry, plus read states, notes and pinned DMs. overlaid is
 * the shared merge step, in which stored keys win and keys the store lacks keep their defaults.
 */
#include "ReadyPayload.hpp"

#include <boost/json/array.hpp>
#include <set>

#include "WirePayloads.hpp"

namespace nerix::instance {
namespace {

namespace json = boost::json;

// The synchronised settings of a user who never changed one.
json::object defaultUserSettings() {
  // Every member is present, so a user with no stored settings still gets a complete object;
  // readyPayload replaces these with stored values one key at a time.
  return json::object{
      {"flags", 0},
      {"status", "online"},
      {"status_resets_at", nullptr},
      {"status_resets_to", nullptr},
      {"theme", "system"},
      {"time_format", 0},
      {"locale", "en-US"},
      {"restricted_guilds", json::array{}},
      {"bot_restricted_guilds", json::array{}},
      {"default_guilds_restricted", false},
      {"bot_default_guilds_restricted", false},
      {"inline_attachment_media", true},
      {"inline_embed_media", true},
      {"gif_auto_play", true},
      {"render_embeds", true},
      {"render_reactions", true},
      {"animate_emoji", true},
      {"animate_stickers", 0},
      {"render_spoilers", 1},
      {"message_display_compact", false},
      {"developer_mode", false},
      {"friend_source_flags", 0},
      {"incoming_call_flags", 0},
      {"group_dm_add_permission_flags", 0},
      {"guild_folders", json::array{}},
      {"custom_status", nullptr},
      {"afk_timeout", 600},
      {"trusted_domains", json::array{}},
      {"default_hide_muted_channels", false},
  };
}

// A shallow merge that takes base by value: each top-level key of over replaces the same key in
// base, and keys found only in base survive. Nested objects are replaced whole, not merged: base
// {a:1, b:{x:1}} with over {b:{y:2}} gives {a:1, b:{y:2}}.
json::object overlaid(json::object base, const json::object& over) {
  for (const auto& [key, value] : over) base[key] = value;
  return base;
}

// One entry of `user_guild_settings` with every member present; a null `guild_id` is "@me".
json::object guildSettingsEntry(const json::object& stored) {
  const auto* guildId = stored.if_contains("guild_id");
  // A missing guild_id is treated like a null one, the private-message context.
  const bool privateContext = guildId == nullptr || guildId->is_null();
  // The default for message_notifications depends on the context: 0 for the private context, 3 for
  // a guild. Because the overlay copies the stored channel_overrides over the default wholesale,
  // that member is rebuilt below.
  json::object entry = overlaid(json::object{{"guild_id", nullptr},
                                             {"suppress_everyone", false},
                                             {"suppress_roles", false},
                                             {"mute_scheduled_events", false},
                                             {"mobile_push", true},
                                             {"muted", false},
                                             {"mute_config", nullptr},
                                             {"message_notifications", privateContext ? 0 : 3},
                                             {"channel_overrides", json::object{}},
                                             {"hide_muted_channels", false},
                                             {"version", 0}},
                                stored);
  // Each override, keyed by channel id, is completed with the members it lacks, and its stored
  // values win key by key. A stored channel_overrides that is missing or not an object yields an
  // empty map.
  json::object overrides;
  if (const auto* given = stored.if_contains("channel_overrides"); given && given->is_object()) {
    for (const auto& [channelId, override] : given->get_object()) {
      // Overrides that are not objects are dropped rather than sent in an incomplete shape.
      if (!override.is_object()) continue;
      overrides[channelId] = overlaid(json::object{{"channel_id", channelId},
                                                   {"collapsed", false},
                                                   {"message_notifications", 3},
                                                   {"muted", false},
                                                   {"mute_config", nullptr}},
                                      override.get_object());
    }
  }
  // Replaces whatever the overlay copied from stored, so only completed overrides are sent.
  entry["channel_overrides"] = std::move(overrides);
  return entry;
}

}  // namespace

json::object readyPayload(const InstanceModel& model, const User& user, std::string_view sessionId,
                          std::string_view authSessionIdHash) {
  // The set removes duplicates when a user is shared through several guilds, channels or
  // relationships, and keeps ids in order, so users and presences come out sorted by id.
  std::set<Snowflake> others;
  std::set<Snowflake> memberGuilds;
  json::array guilds;
  for (const Guild* guild : model.guildsOf(user.id)) {
    memberGuilds.insert(guild->id);
    guilds.push_back(guildReadyPayload(model, *guild, user.id));
    for (const auto& member : guild->members) others.insert(member.userId);
  }
  json::array privateChannels;
  for (const Channel* channel : model.privateChannelsOf(user.id)) {
    privateChannels.push_back(channelPayload(model, *channel));
    others.insert(channel->recipientIds.begin(), channel->recipientIds.end());
  }
  json::array relationships;
  for (const Relationship* relationship : model.relationshipsOf(user.id)) {
    relationships.push_back(relationshipPayload(model, *relationship));
    others.insert(relationship->targetId);
  }
  // The caller is collected from guild member lists too; they are sent only under "user", never in
  // "users" or "presences".
  others.erase(user.id);
  json::array users;
  json::array presences;
  for (const Snowflake id : others) {
    const User* other = model.user(id);
    // Ids with no user in the model produce neither a user entry nor a presence.
    if (other == nullptr) continue;
    users.push_back(userPayload(*other));
    // Invisible users look offline to everyone else; offline users are simply absent.
    const Presence* presence = model.presence(id);
    if (presence == nullptr || presence->status == "offline" || presence->status == "invisible") {
      continue;
    }
    presences.push_back(json::object{{"user", json::object{{"id", idText(id)}}},
                                     {"status", presence->status},
                                     {"afk", presence->afk},
                                     {"mobile", presence->mobile},
                                     {"custom_status", presence->customStatus}});
  }

  // Without stored state, the defaults and the empty collections below are sent as they are.
  const UserState* state = model.userState(user.id);
  json::object settings = defaultUserSettings();
  json::array guildSettings;
  json::array readStates;
  json::object notes;
  json::array pinnedDms;
  if (state != nullptr) {
    settings = overlaid(std::move(settings), state->settings);
    for (const auto& stored : state->guildSettings) {
      const json::object entry = guildSettingsEntry(stored.get_object());
      const auto& guildId = entry.at("guild_id");
      // Settings of guilds the user has left are not sent.
      if (guildId.is_string()) {
        // guildSettingsEntry always sets guild_id, so at() above finds it; a string id is read
        // back as decimal, and stoull throws on text that is not a number.
        const auto id = std::stoull(std::string(guildId.get_string()));
        if (!memberGuilds.contains(id)) continue;
      }
      guildSettings.push_back(entry);
    }
    for (const auto& readState : state->readStates) {
      const Channel* channel = model.channel(readState.channelId);
      // Read states of channels that no longer exist, or that the user can no longer read, are
      // left out.
      if (channel == nullptr || !model.canRead(user.id, *channel)) continue;
      readStates.push_back(
          json::object{{"id", idText(readState.channelId)},
                       {"mention_count", readState.mentionCount},
                       {"last_message_id", readState.lastMessageId
                                               ? json::value(idText(*readState.lastMessageId))
                                               : json::value(nullptr)},
                       {"last_pin_timestamp", readState.lastPinTimestamp
                                                  ? json::value(*readState.lastPinTimestamp)
                                                  : json::value(nullptr)}});
    }
    // Note keys are target user ids turned into text, because JSON object keys must be strings.
    for (const auto& [target, note] : state->notes) notes[idText(target)] = note;
    for (const Snowflake channel : state->pinnedDms) pinnedDms.emplace_back(idText(channel));
  }

  return json::object{
      {"session_id", sessionId},
      {"user", privateUserPayload(user)},
      {"users", std::move(users)},
      {"guilds", std::move(guilds)},
      {"private_channels", std::move(privateChannels)},
      {"relationships", std::move(relationships)},
      {"presences", std::move(presences)},
      {"read_states", std::move(readStates)},
      {"user_settings", std::move(settings)},
      {"user_guild_settings", std::move(guildSettings)},
      {"notes", std::move(notes)},
      {"pinned_dms", std::move(pinnedDms)},
      {"favorite_memes", json::array{}},
      // A fixed country: sessions come over loopback, whose address locates nobody.
      {"country_code", "US"},
      {"rtc_regions", json::array{json::object{{"id", "loopback"},
                                               {"name", "Loopback"},
                                               {"emoji", nullptr},
                                               {"optimal", true},
                                               {"deprecated", false},
                                               {"custom", true}}}},
      {"auth_session_id_hash", authSessionIdHash},
  };
}

}  // namespace nerix::instance
