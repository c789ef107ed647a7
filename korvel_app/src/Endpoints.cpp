/*
 * Builds the REST API's relative paths by joining fixed text with parameters. Ids go through
 * encodePathSegment, an emoji through confinePathSegment, and a query value through formEncode.
 * Functions that take an optional user id use the ME constant in its place when the id is absent.
 * Each function only builds a string: none sends a request or checks that an id exists.
 */
#include "Endpoints.hpp"

#include "lib/UrlEncoding.hpp"

namespace nerix::Endpoints {
namespace {

// This is the one place where the id encoding is chosen; every id parameter below passes through
// it, so changing it changes every path at once.
std::string segment(std::string_view parameter) {
  return encodePathSegment(parameter);
}

// An absent id becomes ME, which is then encoded like any id; an id that is present is used as
// passed.
std::string segmentOrMe(std::optional<std::string_view> userId) {
  return encodePathSegment(userId.value_or(ME));
}

}  // namespace

// Authentication.
std::string AUTH_HANDOFF_STATUS(std::string_view code) {
  // For code ab the result is /auth/handoff/ab/status.
  return "/auth/handoff/" + segment(code) + "/status";
}
std::string AUTH_IP_AUTHORIZATION_POLL(std::string_view ticket) {
  // Unlike the other parameters, the ticket goes into the query string through formEncode, not
  // into a path segment.
  return "/auth/ip-authorization/poll?ticket=" + formEncode(ticket);
}

// OAuth2 applications and authorisations.
std::string OAUTH_APPLICATION(std::string_view applicationId) {
  // The application paths below share this prefix and differ only in their last part.
  return "/oauth2/applications/" + segment(applicationId);
}
std::string OAUTH_APPLICATION_BOT_TOKEN_RESET(std::string_view applicationId) {
  // The two reset paths end in different shapes: bot/reset-token here and client-secret/reset
  // below.
  return "/oauth2/applications/" + segment(applicationId) + "/bot/reset-token";
}
std::string OAUTH_APPLICATION_CLIENT_SECRET_RESET(std::string_view applicationId) {
  return "/oauth2/applications/" + segment(applicationId) + "/client-secret/reset";
}
std::string OAUTH_APPLICATION_BOT_PROFILE(std::string_view applicationId) {
  return "/oauth2/applications/" + segment(applicationId) + "/bot";
}
std::string OAUTH_PUBLIC_APPLICATION(std::string_view applicationId) {
  return "/oauth2/applications/" + segment(applicationId) + "/public";
}
std::string OAUTH_AUTHORIZATION(std::string_view applicationId) {
  // The user is fixed as @me in the literal text; only the application id is a parameter.
  return "/oauth2/@me/authorizations/" + segment(applicationId);
}

// Channels and messages.
std::string CHANNEL(std::string_view channelId) {
  // For channel 123 this gives /channels/123; the other channel paths extend the same prefix.
  return "/channels/" + segment(channelId);
}
std::string CHANNEL_INVITES(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/invites";
}
std::string CHANNEL_RECIPIENT(std::string_view channelId, std::string_view userId) {
  return "/channels/" + segment(channelId) + "/recipients/" + segment(userId);
}
std::string CHANNEL_MESSAGES(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/messages";
}
std::string CHANNEL_MESSAGE_SCHEDULE(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/messages/schedule";
}
std::string CHANNEL_MESSAGE(std::string_view channelId, std::string_view messageId) {
  // Message ids get a segment of their own: channel 1 and message 2 give /channels/1/messages/2.
  return "/channels/" + segment(channelId) + "/messages/" + segment(messageId);
}
std::string CHANNEL_MESSAGE_ATTACHMENT(std::string_view channelId, std::string_view messageId,
                                       std::string_view attachmentId) {
  return "/channels/" + segment(channelId) + "/messages/" + segment(messageId) + "/attachments/" +
         segment(attachmentId);
}
std::string CHANNEL_MESSAGE_ACK(std::string_view channelId, std::string_view messageId) {
  return "/channels/" + segment(channelId) + "/messages/" + segment(messageId) + "/ack";
}
std::string CHANNEL_MESSAGES_ACK(std::string_view channelId) {
  // Acknowledges a whole channel at once, with no message id.
  return "/channels/" + segment(channelId) + "/messages/ack";
}
std::string CHANNEL_MESSAGE_REACTION(std::string_view channelId, std::string_view messageId,
                                     std::string_view emoji) {
  // The emoji goes through confinePathSegment instead of the id encoding used everywhere else.
  return "/channels/" + segment(channelId) + "/messages/" + segment(messageId) + "/reactions/" +
         confinePathSegment(emoji);
}
std::string CHANNEL_MESSAGE_REACTION_QUERY(std::string_view channelId, std::string_view messageId,
                                           std::string_view emoji,
                                           std::optional<std::string_view> userId) {
  // With userId absent the last segment is ME; with userId present it is that user's encoded id.
  return "/channels/" + segment(channelId) + "/messages/" + segment(messageId) + "/reactions/" +
         confinePathSegment(emoji) + "/" + segmentOrMe(userId);
}
std::string CHANNEL_MESSAGE_REACTIONS(std::string_view channelId, std::string_view messageId) {
  return "/channels/" + segment(channelId) + "/messages/" + segment(messageId) + "/reactions";
}
std::string CHANNEL_MESSAGE_FAVORITE_MEMES(std::string_view channelId, std::string_view messageId) {
  return "/channels/" + segment(channelId) + "/messages/" + segment(messageId) + "/memes";
}
std::string CHANNEL_PIN(std::string_view channelId, std::string_view messageId) {
  return "/channels/" + segment(channelId) + "/pins/" + segment(messageId);
}
std::string CHANNEL_PINS(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/messages/pins";
}
std::string CHANNEL_PINS_ACK(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/pins/ack";
}
std::string CHANNEL_TYPING(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/typing";
}
std::string CHANNEL_WEBHOOKS(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/webhooks";
}
std::string CHANNEL_RTC_REGIONS(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/rtc-regions";
}
std::string CHANNEL_CALL(std::string_view channelId) {
  // The call, ring and stop-ringing paths all extend /channels/{id}/call.
  return "/channels/" + segment(channelId) + "/call";
}
std::string CHANNEL_CALL_RING(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/call/ring";
}
std::string CHANNEL_CALL_STOP_RINGING(std::string_view channelId) {
  return "/channels/" + segment(channelId) + "/call/stop-ringing";
}

// Guilds.
std::string GUILD(std::string_view guildId) {
  return "/guilds/" + segment(guildId);
}
std::string GUILD_CHANNELS(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/channels";
}
std::string GUILD_MEMBER(std::string_view guildId, std::optional<std::string_view> userId) {
  // An absent user id targets the current user's own membership through ME.
  return "/guilds/" + segment(guildId) + "/members/" + segmentOrMe(userId);
}
std::string GUILD_MEMBERS_SEARCH(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/members-search";
}
std::string GUILD_MEMBER_ROLE(std::string_view guildId, std::string_view userId,
                              std::string_view roleId) {
  // Three ids, each encoded on its own: guild 1, user 2 and role 3 give
  // /guilds/1/members/2/roles/3.
  return "/guilds/" + segment(guildId) + "/members/" + segment(userId) + "/roles/" +
         segment(roleId);
}
std::string GUILD_BAN(std::string_view guildId, std::string_view userId) {
  return "/guilds/" + segment(guildId) + "/bans/" + segment(userId);
}
std::string GUILD_BANS(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/bans";
}
std::string GUILD_ROLE(std::string_view guildId, std::string_view roleId) {
  return "/guilds/" + segment(guildId) + "/roles/" + segment(roleId);
}
std::string GUILD_ROLES(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/roles";
}
std::string GUILD_ROLE_HOIST_POSITIONS(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/roles/hoist-positions";
}
std::string GUILD_DELETE(std::string_view guildId) {
  // A separate /delete path under the guild, distinct from the bare path that GUILD builds.
  return "/guilds/" + segment(guildId) + "/delete";
}
std::string GUILD_TRANSFER_OWNERSHIP(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/transfer-ownership";
}
std::string GUILD_TEXT_CHANNEL_FLEXIBLE_NAMES(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/text-channel-flexible-names";
}
std::string GUILD_DETACHED_BANNER(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/detached-banner";
}
std::string GUILD_EMOJI(std::string_view guildId, std::string_view emojiId) {
  return "/guilds/" + segment(guildId) + "/emojis/" + segment(emojiId);
}
std::string GUILD_EMOJIS(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/emojis";
}
std::string GUILD_STICKER(std::string_view guildId, std::string_view stickerId) {
  return "/guilds/" + segment(guildId) + "/stickers/" + segment(stickerId);
}
std::string GUILD_STICKERS(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/stickers";
}
std::string GUILD_INVITES(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/invites";
}
std::string GUILD_VANITY_URL(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/vanity-url";
}
std::string GUILD_WEBHOOKS(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/webhooks";
}
std::string GUILD_AUDIT_LOGS(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/audit-logs";
}
std::string GUILD_DISCOVERY(std::string_view guildId) {
  return "/guilds/" + segment(guildId) + "/discovery";
}

// Invites, webhooks, streams and read states.
std::string INVITE(std::string_view code) {
  // Invite codes are encoded like ids before they are placed in the path.
  return "/invites/" + segment(code);
}
std::string WEBHOOK(std::string_view webhookId) {
  return "/webhooks/" + segment(webhookId);
}
std::string STREAM_PREVIEW(std::string_view streamKey) {
  // The stream key goes through the same encoding as ids and comes before the fixed /preview.
  return "/streams/" + segment(streamKey) + "/preview";
}

// Current user.
std::string USER_GUILD_SETTINGS(std::string_view guildId) {
  // Current-user paths spell @me in the literal text instead of using ME; only the parameter after
  // it is encoded.
  return "/users/@me/guilds/" + segment(guildId) + "/settings";
}
std::string USER_CHANNEL_PIN(std::string_view channelId) {
  return "/users/@me/channels/" + segment(channelId) + "/pin";
}
std::string USER_GUILDS(std::string_view guildId) {
  // Takes a single guild id and addresses that guild within the current user's guilds.
  return "/users/@me/guilds/" + segment(guildId);
}
std::string USER_MENTION(std::string_view messageId) {
  return "/users/@me/mentions/" + segment(messageId);
}
std::string USER_PROFILE(std::optional<std::string_view> userId) {
  // An absent userId gives the current user's profile through ME; otherwise the result addresses
  // that user's profile.
  return "/users/" + segmentOrMe(userId) + "/profile";
}
std::string USER_NOTE(std::string_view userId) {
  return "/users/@me/notes/" + segment(userId);
}
std::string USER_RELATIONSHIP(std::string_view userId) {
  return "/users/@me/relationships/" + segment(userId);
}
std::string USER_SAVED_MESSAGE(std::string_view messageId) {
  return "/users/@me/saved-messages/" + segment(messageId);
}
std::string USER_SCHEDULED_MESSAGE(std::string_view messageId) {
  return "/users/@me/scheduled-messages/" + segment(messageId);
}
std::string USER_FAVORITE_MEMES(std::optional<std::string_view> userId) {
  return "/users/" + segmentOrMe(userId) + "/memes";
}
std::string USER_FAVORITE_MEME(std::optional<std::string_view> userId, std::string_view memeId) {
  // Two parameters: the owner, which defaults to ME when absent, then the meme id.
  return "/users/" + segmentOrMe(userId) + "/memes/" + segment(memeId);
}
std::string USER_PUSH_SUBSCRIPTION(std::string_view subscriptionId) {
  // Addresses one push subscription of the current user by its id.
  return "/users/@me/push/subscriptions/" + segment(subscriptionId);
}

// Current user's security.
std::string USER_MFA_WEBAUTHN_CREDENTIAL(std::string_view credentialId) {
  return "/users/@me/mfa/webauthn/credentials/" + segment(credentialId);
}

// Expression packs.
std::string PACK_CREATE(std::string_view packType) {
  // Here the segment is a pack type, not an id; PACK below builds the same shape from a pack id.
  return "/packs/" + segment(packType);
}
std::string PACK(std::string_view packId) {
  return "/packs/" + segment(packId);
}
std::string PACK_INSTALL(std::string_view packId) {
  return "/packs/" + segment(packId) + "/install";
}
std::string PACK_INVITES(std::string_view packId) {
  return "/packs/" + segment(packId) + "/invites";
}

// Discovery.
std::string DISCOVERY_JOIN(std::string_view guildId) {
  // Joining a discoverable guild goes under /discovery/guilds/, not under /guilds/.
  return "/discovery/guilds/" + segment(guildId) + "/join";
}

// Connected accounts.
std::string CONNECTION(std::string_view type, std::string_view connectionId) {
  // Two encoded segments in order, type then id: type t and id 9 give /users/@me/connections/t/9.
  return "/users/@me/connections/" + segment(type) + "/" + segment(connectionId);
}

}  // namespace nerix::Endpoints
