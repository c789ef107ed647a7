#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "constants/PseudoGuildIds.hpp"

// The REST API's route table: every path the client calls, relative to the API base. Fixed routes
// are constants; templated routes are functions taking their parameters in path order. Each
// parameter is percent-encoded as a single path segment, so an id or code cannot change which
// route is called; the reaction emoji, which callers encode themselves, is only kept inside its
// segment. A `userId` that is omitted stands for the current user ("@me").
namespace nerix::Endpoints {

inline constexpr std::string_view ME = ME_GUILD_ID;

// Authentication.
inline constexpr std::string_view AUTH_LOGIN = "/auth/login";
inline constexpr std::string_view AUTH_LOGIN_MFA_TOTP = "/auth/login/mfa/totp";
inline constexpr std::string_view AUTH_LOGIN_MFA_SMS_SEND = "/auth/login/mfa/sms/send";
inline constexpr std::string_view AUTH_LOGIN_MFA_SMS = "/auth/login/mfa/sms";
inline constexpr std::string_view AUTH_LOGIN_MFA_WEBAUTHN_OPTIONS =
    "/auth/login/mfa/webauthn/authentication-options";
inline constexpr std::string_view AUTH_LOGIN_MFA_WEBAUTHN = "/auth/login/mfa/webauthn";
inline constexpr std::string_view AUTH_WEBAUTHN_OPTIONS = "/auth/webauthn/authentication-options";
inline constexpr std::string_view AUTH_WEBAUTHN_AUTHENTICATE = "/auth/webauthn/authenticate";
inline constexpr std::string_view AUTH_LOGOUT = "/auth/logout";
inline constexpr std::string_view AUTH_REGISTER = "/auth/register";
inline constexpr std::string_view AUTH_USERNAME_SUGGESTIONS = "/auth/username-suggestions";
inline constexpr std::string_view AUTH_SESSIONS = "/auth/sessions";
inline constexpr std::string_view AUTH_SESSIONS_LOGOUT = "/auth/sessions/logout";
inline constexpr std::string_view AUTH_HANDOFF_INITIATE = "/auth/handoff/initiate";
inline constexpr std::string_view AUTH_HANDOFF_COMPLETE = "/auth/handoff/complete";
// /auth/handoff/{code}/status (GET)
std::string AUTH_HANDOFF_STATUS(std::string_view code);
inline constexpr std::string_view AUTH_FORGOT_PASSWORD = "/auth/forgot";
inline constexpr std::string_view AUTH_RESET_PASSWORD = "/auth/reset";
inline constexpr std::string_view AUTH_EMAIL_REVERT = "/auth/email-revert";
inline constexpr std::string_view AUTH_VERIFY_EMAIL = "/auth/verify";
inline constexpr std::string_view AUTH_RESEND_VERIFICATION = "/auth/verify/resend";
inline constexpr std::string_view AUTH_AUTHORIZE_IP = "/auth/authorize-ip";
inline constexpr std::string_view AUTH_IP_AUTHORIZATION_RESEND = "/auth/ip-authorization/resend";
// /auth/ip-authorization/poll?ticket=<ticket, form-encoded> (GET)
std::string AUTH_IP_AUTHORIZATION_POLL(std::string_view ticket);
inline constexpr std::string_view AUTH_SSO_START = "/auth/sso/start";
inline constexpr std::string_view AUTH_SSO_COMPLETE = "/auth/sso/complete";

// Sudo verification.
inline constexpr std::string_view SUDO_MFA_METHODS = "/users/@me/sudo/mfa-methods";
inline constexpr std::string_view SUDO_SMS_SEND = "/users/@me/sudo/mfa/sms/send";
inline constexpr std::string_view SUDO_WEBAUTHN_OPTIONS =
    "/users/@me/sudo/webauthn/authentication-options";

// OAuth2 applications and authorisations.
// A page of the web application, opened with the query parameters "client_id" and "scope"; not an
// API call.
inline constexpr std::string_view OAUTH_AUTHORIZE = "/oauth2/authorize";
inline constexpr std::string_view OAUTH_CONSENT = "/oauth2/authorize/consent";
inline constexpr std::string_view OAUTH_APPLICATIONS = "/oauth2/applications";
inline constexpr std::string_view OAUTH_APPLICATIONS_LIST = "/oauth2/applications/@me";
// /oauth2/applications/{applicationId} (GET, PATCH, DELETE)
std::string OAUTH_APPLICATION(std::string_view applicationId);
// /oauth2/applications/{applicationId}/bot/reset-token (POST)
std::string OAUTH_APPLICATION_BOT_TOKEN_RESET(std::string_view applicationId);
// /oauth2/applications/{applicationId}/client-secret/reset (POST)
std::string OAUTH_APPLICATION_CLIENT_SECRET_RESET(std::string_view applicationId);
// /oauth2/applications/{applicationId}/bot (PATCH)
std::string OAUTH_APPLICATION_BOT_PROFILE(std::string_view applicationId);
// /oauth2/applications/{applicationId}/public (GET)
std::string OAUTH_PUBLIC_APPLICATION(std::string_view applicationId);
inline constexpr std::string_view OAUTH_AUTHORIZATIONS = "/oauth2/@me/authorizations";
// /oauth2/@me/authorizations/{applicationId} (DELETE)
std::string OAUTH_AUTHORIZATION(std::string_view applicationId);

// Channels and messages.
// /channels/{channelId} (PATCH, DELETE)
std::string CHANNEL(std::string_view channelId);
// /channels/{channelId}/invites (GET, POST)
std::string CHANNEL_INVITES(std::string_view channelId);
// /channels/{channelId}/recipients/{userId} (PUT, DELETE)
std::string CHANNEL_RECIPIENT(std::string_view channelId, std::string_view userId);
// /channels/{channelId}/messages (GET, POST)
std::string CHANNEL_MESSAGES(std::string_view channelId);
// /channels/{channelId}/messages/schedule (POST)
std::string CHANNEL_MESSAGE_SCHEDULE(std::string_view channelId);
// /channels/{channelId}/messages/{messageId} (GET, PATCH, DELETE)
std::string CHANNEL_MESSAGE(std::string_view channelId, std::string_view messageId);
// /channels/{channelId}/messages/{messageId}/attachments/{attachmentId} (DELETE)
std::string CHANNEL_MESSAGE_ATTACHMENT(std::string_view channelId, std::string_view messageId,
                                       std::string_view attachmentId);
// /channels/{channelId}/messages/{messageId}/ack (POST)
std::string CHANNEL_MESSAGE_ACK(std::string_view channelId, std::string_view messageId);
// /channels/{channelId}/messages/ack (DELETE)
std::string CHANNEL_MESSAGES_ACK(std::string_view channelId);
// The emoji of the reaction routes is a Unicode emoji's name, or a custom emoji's name, ":" and id,
// percent-encoded by the caller; it is not encoded again, only kept inside its segment.
// /channels/{channelId}/messages/{messageId}/reactions/{emoji} (GET, DELETE)
std::string CHANNEL_MESSAGE_REACTION(std::string_view channelId, std::string_view messageId,
                                     std::string_view emoji);
// /channels/{channelId}/messages/{messageId}/reactions/{emoji}/{userId} (PUT, DELETE)
std::string CHANNEL_MESSAGE_REACTION_QUERY(std::string_view channelId, std::string_view messageId,
                                           std::string_view emoji,
                                           std::optional<std::string_view> userId = std::nullopt);
// /channels/{channelId}/messages/{messageId}/reactions (DELETE)
std::string CHANNEL_MESSAGE_REACTIONS(std::string_view channelId, std::string_view messageId);
// /channels/{channelId}/messages/{messageId}/memes (POST)
std::string CHANNEL_MESSAGE_FAVORITE_MEMES(std::string_view channelId, std::string_view messageId);
// /channels/{channelId}/pins/{messageId} (PUT, DELETE)
std::string CHANNEL_PIN(std::string_view channelId, std::string_view messageId);
// /channels/{channelId}/messages/pins (GET)
std::string CHANNEL_PINS(std::string_view channelId);
// /channels/{channelId}/pins/ack (POST)
std::string CHANNEL_PINS_ACK(std::string_view channelId);
// /channels/{channelId}/typing (POST)
std::string CHANNEL_TYPING(std::string_view channelId);
// /channels/{channelId}/webhooks (GET, POST)
std::string CHANNEL_WEBHOOKS(std::string_view channelId);
// /channels/{channelId}/rtc-regions (GET)
std::string CHANNEL_RTC_REGIONS(std::string_view channelId);
// /channels/{channelId}/call (GET, PATCH)
std::string CHANNEL_CALL(std::string_view channelId);
// /channels/{channelId}/call/ring (POST)
std::string CHANNEL_CALL_RING(std::string_view channelId);
// /channels/{channelId}/call/stop-ringing (POST)
std::string CHANNEL_CALL_STOP_RINGING(std::string_view channelId);

// Guilds.
inline constexpr std::string_view GUILDS = "/guilds";
// /guilds/{guildId} (PATCH)
std::string GUILD(std::string_view guildId);
// /guilds/{guildId}/channels (POST, PATCH)
std::string GUILD_CHANNELS(std::string_view guildId);
// /guilds/{guildId}/members/{userId} (PATCH, DELETE)
std::string GUILD_MEMBER(std::string_view guildId,
                         std::optional<std::string_view> userId = std::nullopt);
// /guilds/{guildId}/members-search (POST)
std::string GUILD_MEMBERS_SEARCH(std::string_view guildId);
// /guilds/{guildId}/members/{userId}/roles/{roleId} (PUT, DELETE)
std::string GUILD_MEMBER_ROLE(std::string_view guildId, std::string_view userId,
                              std::string_view roleId);
// /guilds/{guildId}/bans/{userId} (PUT, DELETE)
std::string GUILD_BAN(std::string_view guildId, std::string_view userId);
// /guilds/{guildId}/bans (GET)
std::string GUILD_BANS(std::string_view guildId);
// /guilds/{guildId}/roles/{roleId} (PATCH, DELETE)
std::string GUILD_ROLE(std::string_view guildId, std::string_view roleId);
// /guilds/{guildId}/roles (POST, PATCH)
std::string GUILD_ROLES(std::string_view guildId);
// /guilds/{guildId}/roles/hoist-positions (PATCH, DELETE)
std::string GUILD_ROLE_HOIST_POSITIONS(std::string_view guildId);
// /guilds/{guildId}/delete (POST)
std::string GUILD_DELETE(std::string_view guildId);
// /guilds/{guildId}/transfer-ownership (POST)
std::string GUILD_TRANSFER_OWNERSHIP(std::string_view guildId);
// /guilds/{guildId}/text-channel-flexible-names (PATCH)
std::string GUILD_TEXT_CHANNEL_FLEXIBLE_NAMES(std::string_view guildId);
// /guilds/{guildId}/detached-banner (PATCH)
std::string GUILD_DETACHED_BANNER(std::string_view guildId);
// /guilds/{guildId}/emojis/{emojiId} (PATCH, DELETE)
std::string GUILD_EMOJI(std::string_view guildId, std::string_view emojiId);
// /guilds/{guildId}/emojis (GET)
std::string GUILD_EMOJIS(std::string_view guildId);
// /guilds/{guildId}/stickers/{stickerId} (PATCH, DELETE)
std::string GUILD_STICKER(std::string_view guildId, std::string_view stickerId);
// /guilds/{guildId}/stickers (GET, POST)
std::string GUILD_STICKERS(std::string_view guildId);
// /guilds/{guildId}/invites (GET)
std::string GUILD_INVITES(std::string_view guildId);
// /guilds/{guildId}/vanity-url (GET, PATCH)
std::string GUILD_VANITY_URL(std::string_view guildId);
// /guilds/{guildId}/webhooks (GET)
std::string GUILD_WEBHOOKS(std::string_view guildId);
// /guilds/{guildId}/audit-logs (GET)
std::string GUILD_AUDIT_LOGS(std::string_view guildId);
// /guilds/{guildId}/discovery (GET, POST, PATCH, DELETE)
std::string GUILD_DISCOVERY(std::string_view guildId);

// Invites, webhooks, streams and read states.
// /invites/{code} (GET, POST, DELETE)
std::string INVITE(std::string_view code);
// /webhooks/{webhookId} (PATCH, DELETE)
std::string WEBHOOK(std::string_view webhookId);
// /streams/{streamKey}/preview (GET as binary, POST)
std::string STREAM_PREVIEW(std::string_view streamKey);
inline constexpr std::string_view READ_STATES_ACK_BULK = "/read-states/ack-bulk";

// Reports.
inline constexpr std::string_view REPORT_MESSAGE = "/reports/message";
inline constexpr std::string_view REPORT_USER = "/reports/user";
inline constexpr std::string_view REPORT_GUILD = "/reports/guild";
inline constexpr std::string_view DSA_REPORT_EMAIL_SEND = "/reports/dsa/email/send";
inline constexpr std::string_view DSA_REPORT_EMAIL_VERIFY = "/reports/dsa/email/verify";
inline constexpr std::string_view DSA_REPORT_CREATE = "/reports/dsa";

// GIF search, one set per provider (the set in use follows the instance's GIF provider).
inline constexpr std::string_view KLIPY_SEARCH = "/klipy/search";
inline constexpr std::string_view KLIPY_FEATURED = "/klipy/featured";
inline constexpr std::string_view KLIPY_TRENDING_GIFS = "/klipy/trending-gifs";
inline constexpr std::string_view KLIPY_SUGGEST = "/klipy/suggest";
inline constexpr std::string_view KLIPY_REGISTER_SHARE = "/klipy/register-share";
inline constexpr std::string_view TENOR_SEARCH = "/tenor/search";
inline constexpr std::string_view TENOR_FEATURED = "/tenor/featured";
inline constexpr std::string_view TENOR_TRENDING_GIFS = "/tenor/trending-gifs";
inline constexpr std::string_view TENOR_SUGGEST = "/tenor/suggest";
inline constexpr std::string_view TENOR_REGISTER_SHARE = "/tenor/register-share";

// Current user.
inline constexpr std::string_view USER_ME = "/users/@me";
inline constexpr std::string_view USER_SETTINGS = "/users/@me/settings";
inline constexpr std::string_view USER_GUILD_SETTINGS_ME = "/users/@me/guilds/@me/settings";
// /users/@me/guilds/{guildId}/settings (PATCH)
std::string USER_GUILD_SETTINGS(std::string_view guildId);
inline constexpr std::string_view USER_CHANNELS = "/users/@me/channels";
// /users/@me/channels/{channelId}/pin (PUT, DELETE)
std::string USER_CHANNEL_PIN(std::string_view channelId);
inline constexpr std::string_view USER_GUILDS_LIST = "/users/@me/guilds";
// /users/@me/guilds/{guildId} (DELETE)
std::string USER_GUILDS(std::string_view guildId);
inline constexpr std::string_view USER_MENTIONS = "/users/@me/mentions";
// /users/@me/mentions/{messageId} (DELETE)
std::string USER_MENTION(std::string_view messageId);
// /users/{userId}/profile (GET)
std::string USER_PROFILE(std::optional<std::string_view> userId = std::nullopt);
// /users/@me/notes/{userId} (PUT)
std::string USER_NOTE(std::string_view userId);
inline constexpr std::string_view USER_CHECK_TAG = "/users/check-tag";
inline constexpr std::string_view USER_RELATIONSHIPS = "/users/@me/relationships";
// /users/@me/relationships/{userId} (POST, PUT, PATCH, DELETE)
std::string USER_RELATIONSHIP(std::string_view userId);
inline constexpr std::string_view USER_THEMES = "/users/@me/themes";
inline constexpr std::string_view USER_SAVED_MESSAGES = "/users/@me/saved-messages";
// /users/@me/saved-messages/{messageId} (DELETE)
std::string USER_SAVED_MESSAGE(std::string_view messageId);
inline constexpr std::string_view USER_SCHEDULED_MESSAGES = "/users/@me/scheduled-messages";
// /users/@me/scheduled-messages/{messageId} (PATCH, DELETE)
std::string USER_SCHEDULED_MESSAGE(std::string_view messageId);
// /users/{userId}/memes (POST)
std::string USER_FAVORITE_MEMES(std::optional<std::string_view> userId = std::nullopt);
// /users/{userId}/memes/{memeId} (PATCH, DELETE); a nullopt userId is the current user.
std::string USER_FAVORITE_MEME(std::optional<std::string_view> userId, std::string_view memeId);
inline constexpr std::string_view USER_PRELOAD_MESSAGES = "/users/@me/preload-messages";
inline constexpr std::string_view USER_PUSH_SUBSCRIBE = "/users/@me/push/subscribe";
inline constexpr std::string_view USER_PUSH_SUBSCRIPTIONS = "/users/@me/push/subscriptions";
// /users/@me/push/subscriptions/{subscriptionId} (DELETE)
std::string USER_PUSH_SUBSCRIPTION(std::string_view subscriptionId);
inline constexpr std::string_view USER_HARVEST = "/users/@me/harvest";
inline constexpr std::string_view USER_DISABLE = "/users/@me/disable";
inline constexpr std::string_view USER_DELETE = "/users/@me/delete";
inline constexpr std::string_view USER_BULK_DELETE_MESSAGES = "/users/@me/messages/delete";
inline constexpr std::string_view USER_BULK_DELETE_MESSAGES_TEST =
    "/users/@me/messages/delete/test";

// Current user's security.
inline constexpr std::string_view USER_MFA_BACKUP_CODES = "/users/@me/mfa/backup-codes";
inline constexpr std::string_view USER_MFA_TOTP_ENABLE = "/users/@me/mfa/totp/enable";
inline constexpr std::string_view USER_MFA_TOTP_DISABLE = "/users/@me/mfa/totp/disable";
inline constexpr std::string_view USER_MFA_SMS_ENABLE = "/users/@me/mfa/sms/enable";
inline constexpr std::string_view USER_MFA_SMS_DISABLE = "/users/@me/mfa/sms/disable";
inline constexpr std::string_view USER_MFA_WEBAUTHN_CREDENTIALS =
    "/users/@me/mfa/webauthn/credentials";
inline constexpr std::string_view USER_MFA_WEBAUTHN_REGISTRATION_OPTIONS =
    "/users/@me/mfa/webauthn/credentials/registration-options";
// /users/@me/mfa/webauthn/credentials/{credentialId} (PATCH, DELETE)
std::string USER_MFA_WEBAUTHN_CREDENTIAL(std::string_view credentialId);
inline constexpr std::string_view USER_AUTHORIZED_IPS = "/users/@me/authorized-ips";
inline constexpr std::string_view USER_PHONE = "/users/@me/phone";
inline constexpr std::string_view USER_PHONE_SEND_VERIFICATION =
    "/users/@me/phone/send-verification";
inline constexpr std::string_view USER_PHONE_VERIFY = "/users/@me/phone/verify";
inline constexpr std::string_view USER_EMAIL_CHANGE_START = "/users/@me/email-change/start";
inline constexpr std::string_view USER_EMAIL_CHANGE_RESEND_ORIGINAL =
    "/users/@me/email-change/resend-original";
inline constexpr std::string_view USER_EMAIL_CHANGE_VERIFY_ORIGINAL =
    "/users/@me/email-change/verify-original";
inline constexpr std::string_view USER_EMAIL_CHANGE_REQUEST_NEW =
    "/users/@me/email-change/request-new";
inline constexpr std::string_view USER_EMAIL_CHANGE_RESEND_NEW =
    "/users/@me/email-change/resend-new";
inline constexpr std::string_view USER_EMAIL_CHANGE_VERIFY_NEW =
    "/users/@me/email-change/verify-new";
inline constexpr std::string_view USER_EMAIL_CHANGE_BOUNCED_REQUEST_NEW =
    "/users/@me/email-change/bounced/request-new";
inline constexpr std::string_view USER_EMAIL_CHANGE_BOUNCED_RESEND_NEW =
    "/users/@me/email-change/bounced/resend-new";
inline constexpr std::string_view USER_EMAIL_CHANGE_BOUNCED_VERIFY_NEW =
    "/users/@me/email-change/bounced/verify-new";
inline constexpr std::string_view USER_PASSWORD_CHANGE_START = "/users/@me/password-change/start";
inline constexpr std::string_view USER_PASSWORD_CHANGE_RESEND = "/users/@me/password-change/resend";
inline constexpr std::string_view USER_PASSWORD_CHANGE_VERIFY = "/users/@me/password-change/verify";
inline constexpr std::string_view USER_PASSWORD_CHANGE_COMPLETE =
    "/users/@me/password-change/complete";

// Expression packs.
inline constexpr std::string_view PACKS = "/packs";
// /packs/{packType} (POST; the pack type is "emoji" or "sticker")
std::string PACK_CREATE(std::string_view packType);
// /packs/{packId} (PATCH, DELETE)
std::string PACK(std::string_view packId);
// /packs/{packId}/install (POST installs, DELETE uninstalls)
std::string PACK_INSTALL(std::string_view packId);
// /packs/{packId}/invites (POST)
std::string PACK_INVITES(std::string_view packId);

// Discovery.
inline constexpr std::string_view DISCOVERY_GUILDS = "/discovery/guilds";
inline constexpr std::string_view DISCOVERY_CATEGORIES = "/discovery/categories";
// /discovery/guilds/{guildId}/join (POST)
std::string DISCOVERY_JOIN(std::string_view guildId);

// Connected accounts.
inline constexpr std::string_view CONNECTIONS = "/users/@me/connections";
inline constexpr std::string_view CONNECTIONS_VERIFY_AND_CREATE = "/users/@me/connections/verify";
inline constexpr std::string_view CONNECTIONS_REORDER = "/users/@me/connections/reorder";
// /users/@me/connections/{type}/{connectionId} (PATCH, DELETE)
std::string CONNECTION(std::string_view type, std::string_view connectionId);
inline constexpr std::string_view BLUESKY_AUTHORIZE = "/users/@me/connections/bluesky/authorize";

}  // namespace nerix::Endpoints
