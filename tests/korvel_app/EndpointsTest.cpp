/*
 * Checks that every route builder in Endpoints produces its path, and that the table here covers
 * exactly the routes the header declares. A table of every route, with each parameter filled by
 * its own name, is compared path by path, and a second test reads the header text and matches its
 * declarations against the table's names. Further tests feed real ids, omitted user ids, hostile
 * characters, already-encoded emoji and form-style tickets, pinning how each kind of parameter is
 * escaped. ALL_ROUTES is a namespace-scope array, so its paths are built during static
 * initialization, before any test runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "Endpoints.hpp"

namespace nerix::Endpoints {
namespace {

// One route's label, the path its builder produced, and the path it must equal; the name is only a
// label for failure output and for the coverage check against the header.
struct RouteCase {
  const char* name;
  // Built either by converting the route's constant to std::string or by calling its function, so
  // both forms compare the same way.
  std::string path;
  const char* expected;
};

// Every route with each parameter filled with its own name.
const RouteCase ALL_ROUTES[] = {
    {"AUTH_LOGIN", std::string(AUTH_LOGIN), "/auth/login"},
    {"AUTH_LOGIN_MFA_TOTP", std::string(AUTH_LOGIN_MFA_TOTP), "/auth/login/mfa/totp"},
    {"AUTH_LOGIN_MFA_SMS_SEND", std::string(AUTH_LOGIN_MFA_SMS_SEND), "/auth/login/mfa/sms/send"},
    {"AUTH_LOGIN_MFA_SMS", std::string(AUTH_LOGIN_MFA_SMS), "/auth/login/mfa/sms"},
    {"AUTH_LOGIN_MFA_WEBAUTHN_OPTIONS", std::string(AUTH_LOGIN_MFA_WEBAUTHN_OPTIONS),
     "/auth/login/mfa/webauthn/authentication-options"},
    {"AUTH_LOGIN_MFA_WEBAUTHN", std::string(AUTH_LOGIN_MFA_WEBAUTHN), "/auth/login/mfa/webauthn"},
    {"AUTH_WEBAUTHN_OPTIONS", std::string(AUTH_WEBAUTHN_OPTIONS),
     "/auth/webauthn/authentication-options"},
    {"AUTH_WEBAUTHN_AUTHENTICATE", std::string(AUTH_WEBAUTHN_AUTHENTICATE),
     "/auth/webauthn/authenticate"},
    {"AUTH_LOGOUT", std::string(AUTH_LOGOUT), "/auth/logout"},
    {"AUTH_REGISTER", std::string(AUTH_REGISTER), "/auth/register"},
    {"AUTH_USERNAME_SUGGESTIONS", std::string(AUTH_USERNAME_SUGGESTIONS),
     "/auth/username-suggestions"},
    {"AUTH_SESSIONS", std::string(AUTH_SESSIONS), "/auth/sessions"},
    {"AUTH_SESSIONS_LOGOUT", std::string(AUTH_SESSIONS_LOGOUT), "/auth/sessions/logout"},
    {"AUTH_HANDOFF_INITIATE", std::string(AUTH_HANDOFF_INITIATE), "/auth/handoff/initiate"},
    {"AUTH_HANDOFF_COMPLETE", std::string(AUTH_HANDOFF_COMPLETE), "/auth/handoff/complete"},
    {"AUTH_HANDOFF_STATUS", AUTH_HANDOFF_STATUS("code"), "/auth/handoff/code/status"},
    {"AUTH_FORGOT_PASSWORD", std::string(AUTH_FORGOT_PASSWORD), "/auth/forgot"},
    {"AUTH_RESET_PASSWORD", std::string(AUTH_RESET_PASSWORD), "/auth/reset"},
    {"AUTH_EMAIL_REVERT", std::string(AUTH_EMAIL_REVERT), "/auth/email-revert"},
    {"AUTH_VERIFY_EMAIL", std::string(AUTH_VERIFY_EMAIL), "/auth/verify"},
    {"AUTH_RESEND_VERIFICATION", std::string(AUTH_RESEND_VERIFICATION), "/auth/verify/resend"},
    {"AUTH_AUTHORIZE_IP", std::string(AUTH_AUTHORIZE_IP), "/auth/authorize-ip"},
    {"AUTH_IP_AUTHORIZATION_RESEND", std::string(AUTH_IP_AUTHORIZATION_RESEND),
     "/auth/ip-authorization/resend"},
    {"AUTH_SSO_START", std::string(AUTH_SSO_START), "/auth/sso/start"},
    {"AUTH_SSO_COMPLETE", std::string(AUTH_SSO_COMPLETE), "/auth/sso/complete"},
    {"SUDO_MFA_METHODS", std::string(SUDO_MFA_METHODS), "/users/@me/sudo/mfa-methods"},
    {"SUDO_SMS_SEND", std::string(SUDO_SMS_SEND), "/users/@me/sudo/mfa/sms/send"},
    {"SUDO_WEBAUTHN_OPTIONS", std::string(SUDO_WEBAUTHN_OPTIONS),
     "/users/@me/sudo/webauthn/authentication-options"},
    {"OAUTH_AUTHORIZE", std::string(OAUTH_AUTHORIZE), "/oauth2/authorize"},
    {"OAUTH_CONSENT", std::string(OAUTH_CONSENT), "/oauth2/authorize/consent"},
    {"OAUTH_APPLICATIONS", std::string(OAUTH_APPLICATIONS), "/oauth2/applications"},
    {"OAUTH_APPLICATIONS_LIST", std::string(OAUTH_APPLICATIONS_LIST), "/oauth2/applications/@me"},
    {"OAUTH_APPLICATION", OAUTH_APPLICATION("applicationId"), "/oauth2/applications/applicationId"},
    {"OAUTH_APPLICATION_BOT_TOKEN_RESET", OAUTH_APPLICATION_BOT_TOKEN_RESET("applicationId"),
     "/oauth2/applications/applicationId/bot/reset-token"},
    {"OAUTH_APPLICATION_CLIENT_SECRET_RESET",
     OAUTH_APPLICATION_CLIENT_SECRET_RESET("applicationId"),
     "/oauth2/applications/applicationId/client-secret/reset"},
    {"OAUTH_APPLICATION_BOT_PROFILE", OAUTH_APPLICATION_BOT_PROFILE("applicationId"),
     "/oauth2/applications/applicationId/bot"},
    {"OAUTH_PUBLIC_APPLICATION", OAUTH_PUBLIC_APPLICATION("applicationId"),
     "/oauth2/applications/applicationId/public"},
    {"OAUTH_AUTHORIZATIONS", std::string(OAUTH_AUTHORIZATIONS), "/oauth2/@me/authorizations"},
    {"OAUTH_AUTHORIZATION", OAUTH_AUTHORIZATION("applicationId"),
     "/oauth2/@me/authorizations/applicationId"},
    {"CHANNEL", CHANNEL("channelId"), "/channels/channelId"},
    {"CHANNEL_INVITES", CHANNEL_INVITES("channelId"), "/channels/channelId/invites"},
    {"CHANNEL_RECIPIENT", CHANNEL_RECIPIENT("channelId", "userId"),
     "/channels/channelId/recipients/userId"},
    {"CHANNEL_MESSAGES", CHANNEL_MESSAGES("channelId"), "/channels/channelId/messages"},
    {"CHANNEL_MESSAGE_SCHEDULE", CHANNEL_MESSAGE_SCHEDULE("channelId"),
     "/channels/channelId/messages/schedule"},
    {"CHANNEL_MESSAGE", CHANNEL_MESSAGE("channelId", "messageId"),
     "/channels/channelId/messages/messageId"},
    {"CHANNEL_MESSAGE_ATTACHMENT",
     CHANNEL_MESSAGE_ATTACHMENT("channelId", "messageId", "attachmentId"),
     "/channels/channelId/messages/messageId/attachments/attachmentId"},
    {"CHANNEL_MESSAGE_ACK", CHANNEL_MESSAGE_ACK("channelId", "messageId"),
     "/channels/channelId/messages/messageId/ack"},
    {"CHANNEL_MESSAGES_ACK", CHANNEL_MESSAGES_ACK("channelId"), "/channels/channelId/messages/ack"},
    {"CHANNEL_MESSAGE_REACTION", CHANNEL_MESSAGE_REACTION("channelId", "messageId", "emoji"),
     "/channels/channelId/messages/messageId/reactions/emoji"},
    {"CHANNEL_MESSAGE_REACTION_QUERY",
     CHANNEL_MESSAGE_REACTION_QUERY("channelId", "messageId", "emoji", "userId"),
     "/channels/channelId/messages/messageId/reactions/emoji/userId"},
    {"CHANNEL_MESSAGE_REACTIONS", CHANNEL_MESSAGE_REACTIONS("channelId", "messageId"),
     "/channels/channelId/messages/messageId/reactions"},
    {"CHANNEL_MESSAGE_FAVORITE_MEMES", CHANNEL_MESSAGE_FAVORITE_MEMES("channelId", "messageId"),
     "/channels/channelId/messages/messageId/memes"},
    {"CHANNEL_PIN", CHANNEL_PIN("channelId", "messageId"), "/channels/channelId/pins/messageId"},
    {"CHANNEL_PINS", CHANNEL_PINS("channelId"), "/channels/channelId/messages/pins"},
    {"CHANNEL_PINS_ACK", CHANNEL_PINS_ACK("channelId"), "/channels/channelId/pins/ack"},
    {"CHANNEL_TYPING", CHANNEL_TYPING("channelId"), "/channels/channelId/typing"},
    {"CHANNEL_WEBHOOKS", CHANNEL_WEBHOOKS("channelId"), "/channels/channelId/webhooks"},
    {"CHANNEL_RTC_REGIONS", CHANNEL_RTC_REGIONS("channelId"), "/channels/channelId/rtc-regions"},
    {"CHANNEL_CALL", CHANNEL_CALL("channelId"), "/channels/channelId/call"},
    {"CHANNEL_CALL_RING", CHANNEL_CALL_RING("channelId"), "/channels/channelId/call/ring"},
    {"CHANNEL_CALL_STOP_RINGING", CHANNEL_CALL_STOP_RINGING("channelId"),
     "/channels/channelId/call/stop-ringing"},
    {"GUILDS", std::string(GUILDS), "/guilds"},
    {"GUILD", GUILD("guildId"), "/guilds/guildId"},
    {"GUILD_CHANNELS", GUILD_CHANNELS("guildId"), "/guilds/guildId/channels"},
    {"GUILD_MEMBER", GUILD_MEMBER("guildId", "userId"), "/guilds/guildId/members/userId"},
    {"GUILD_MEMBERS_SEARCH", GUILD_MEMBERS_SEARCH("guildId"), "/guilds/guildId/members-search"},
    {"GUILD_MEMBER_ROLE", GUILD_MEMBER_ROLE("guildId", "userId", "roleId"),
     "/guilds/guildId/members/userId/roles/roleId"},
    {"GUILD_BAN", GUILD_BAN("guildId", "userId"), "/guilds/guildId/bans/userId"},
    {"GUILD_BANS", GUILD_BANS("guildId"), "/guilds/guildId/bans"},
    {"GUILD_ROLE", GUILD_ROLE("guildId", "roleId"), "/guilds/guildId/roles/roleId"},
    {"GUILD_ROLES", GUILD_ROLES("guildId"), "/guilds/guildId/roles"},
    {"GUILD_ROLE_HOIST_POSITIONS", GUILD_ROLE_HOIST_POSITIONS("guildId"),
     "/guilds/guildId/roles/hoist-positions"},
    {"GUILD_DELETE", GUILD_DELETE("guildId"), "/guilds/guildId/delete"},
    {"GUILD_TRANSFER_OWNERSHIP", GUILD_TRANSFER_OWNERSHIP("guildId"),
     "/guilds/guildId/transfer-ownership"},
    {"GUILD_TEXT_CHANNEL_FLEXIBLE_NAMES", GUILD_TEXT_CHANNEL_FLEXIBLE_NAMES("guildId"),
     "/guilds/guildId/text-channel-flexible-names"},
    {"GUILD_DETACHED_BANNER", GUILD_DETACHED_BANNER("guildId"), "/guilds/guildId/detached-banner"},
    {"GUILD_EMOJI", GUILD_EMOJI("guildId", "emojiId"), "/guilds/guildId/emojis/emojiId"},
    {"GUILD_EMOJIS", GUILD_EMOJIS("guildId"), "/guilds/guildId/emojis"},
    {"GUILD_STICKER", GUILD_STICKER("guildId", "stickerId"), "/guilds/guildId/stickers/stickerId"},
    {"GUILD_STICKERS", GUILD_STICKERS("guildId"), "/guilds/guildId/stickers"},
    {"GUILD_INVITES", GUILD_INVITES("guildId"), "/guilds/guildId/invites"},
    {"GUILD_VANITY_URL", GUILD_VANITY_URL("guildId"), "/guilds/guildId/vanity-url"},
    {"GUILD_WEBHOOKS", GUILD_WEBHOOKS("guildId"), "/guilds/guildId/webhooks"},
    {"GUILD_AUDIT_LOGS", GUILD_AUDIT_LOGS("guildId"), "/guilds/guildId/audit-logs"},
    {"GUILD_DISCOVERY", GUILD_DISCOVERY("guildId"), "/guilds/guildId/discovery"},
    {"INVITE", INVITE("code"), "/invites/code"},
    {"WEBHOOK", WEBHOOK("webhookId"), "/webhooks/webhookId"},
    {"STREAM_PREVIEW", STREAM_PREVIEW("streamKey"), "/streams/streamKey/preview"},
    {"READ_STATES_ACK_BULK", std::string(READ_STATES_ACK_BULK), "/read-states/ack-bulk"},
    {"REPORT_MESSAGE", std::string(REPORT_MESSAGE), "/reports/message"},
    {"REPORT_USER", std::string(REPORT_USER), "/reports/user"},
    {"REPORT_GUILD", std::string(REPORT_GUILD), "/reports/guild"},
    {"DSA_REPORT_EMAIL_SEND", std::string(DSA_REPORT_EMAIL_SEND), "/reports/dsa/email/send"},
    {"DSA_REPORT_EMAIL_VERIFY", std::string(DSA_REPORT_EMAIL_VERIFY), "/reports/dsa/email/verify"},
    {"DSA_REPORT_CREATE", std::string(DSA_REPORT_CREATE), "/reports/dsa"},
    {"KLIPY_SEARCH", std::string(KLIPY_SEARCH), "/klipy/search"},
    {"KLIPY_FEATURED", std::string(KLIPY_FEATURED), "/klipy/featured"},
    {"KLIPY_TRENDING_GIFS", std::string(KLIPY_TRENDING_GIFS), "/klipy/trending-gifs"},
    {"KLIPY_SUGGEST", std::string(KLIPY_SUGGEST), "/klipy/suggest"},
    {"KLIPY_REGISTER_SHARE", std::string(KLIPY_REGISTER_SHARE), "/klipy/register-share"},
    {"TENOR_SEARCH", std::string(TENOR_SEARCH), "/tenor/search"},
    {"TENOR_FEATURED", std::string(TENOR_FEATURED), "/tenor/featured"},
    {"TENOR_TRENDING_GIFS", std::string(TENOR_TRENDING_GIFS), "/tenor/trending-gifs"},
    {"TENOR_SUGGEST", std::string(TENOR_SUGGEST), "/tenor/suggest"},
    {"TENOR_REGISTER_SHARE", std::string(TENOR_REGISTER_SHARE), "/tenor/register-share"},
    {"USER_ME", std::string(USER_ME), "/users/@me"},
    {"USER_SETTINGS", std::string(USER_SETTINGS), "/users/@me/settings"},
    {"USER_GUILD_SETTINGS_ME", std::string(USER_GUILD_SETTINGS_ME),
     "/users/@me/guilds/@me/settings"},
    {"USER_GUILD_SETTINGS", USER_GUILD_SETTINGS("guildId"), "/users/@me/guilds/guildId/settings"},
    {"USER_CHANNELS", std::string(USER_CHANNELS), "/users/@me/channels"},
    {"USER_CHANNEL_PIN", USER_CHANNEL_PIN("channelId"), "/users/@me/channels/channelId/pin"},
    {"USER_GUILDS_LIST", std::string(USER_GUILDS_LIST), "/users/@me/guilds"},
    {"USER_GUILDS", USER_GUILDS("guildId"), "/users/@me/guilds/guildId"},
    {"USER_MENTIONS", std::string(USER_MENTIONS), "/users/@me/mentions"},
    {"USER_MENTION", USER_MENTION("messageId"), "/users/@me/mentions/messageId"},
    {"USER_PROFILE", USER_PROFILE("userId"), "/users/userId/profile"},
    {"USER_NOTE", USER_NOTE("userId"), "/users/@me/notes/userId"},
    {"USER_CHECK_TAG", std::string(USER_CHECK_TAG), "/users/check-tag"},
    {"USER_RELATIONSHIPS", std::string(USER_RELATIONSHIPS), "/users/@me/relationships"},
    {"USER_RELATIONSHIP", USER_RELATIONSHIP("userId"), "/users/@me/relationships/userId"},
    {"USER_THEMES", std::string(USER_THEMES), "/users/@me/themes"},
    {"USER_SAVED_MESSAGES", std::string(USER_SAVED_MESSAGES), "/users/@me/saved-messages"},
    {"USER_SAVED_MESSAGE", USER_SAVED_MESSAGE("messageId"), "/users/@me/saved-messages/messageId"},
    {"USER_SCHEDULED_MESSAGES", std::string(USER_SCHEDULED_MESSAGES),
     "/users/@me/scheduled-messages"},
    {"USER_SCHEDULED_MESSAGE", USER_SCHEDULED_MESSAGE("messageId"),
     "/users/@me/scheduled-messages/messageId"},
    {"USER_FAVORITE_MEMES", USER_FAVORITE_MEMES("userId"), "/users/userId/memes"},
    {"USER_FAVORITE_MEME", USER_FAVORITE_MEME("userId", "memeId"), "/users/userId/memes/memeId"},
    {"USER_PRELOAD_MESSAGES", std::string(USER_PRELOAD_MESSAGES), "/users/@me/preload-messages"},
    {"USER_PUSH_SUBSCRIBE", std::string(USER_PUSH_SUBSCRIBE), "/users/@me/push/subscribe"},
    {"USER_PUSH_SUBSCRIPTIONS", std::string(USER_PUSH_SUBSCRIPTIONS),
     "/users/@me/push/subscriptions"},
    {"USER_PUSH_SUBSCRIPTION", USER_PUSH_SUBSCRIPTION("subscriptionId"),
     "/users/@me/push/subscriptions/subscriptionId"},
    {"USER_HARVEST", std::string(USER_HARVEST), "/users/@me/harvest"},
    {"USER_DISABLE", std::string(USER_DISABLE), "/users/@me/disable"},
    {"USER_DELETE", std::string(USER_DELETE), "/users/@me/delete"},
    {"USER_BULK_DELETE_MESSAGES", std::string(USER_BULK_DELETE_MESSAGES),
     "/users/@me/messages/delete"},
    {"USER_BULK_DELETE_MESSAGES_TEST", std::string(USER_BULK_DELETE_MESSAGES_TEST),
     "/users/@me/messages/delete/test"},
    {"USER_MFA_BACKUP_CODES", std::string(USER_MFA_BACKUP_CODES), "/users/@me/mfa/backup-codes"},
    {"USER_MFA_TOTP_ENABLE", std::string(USER_MFA_TOTP_ENABLE), "/users/@me/mfa/totp/enable"},
    {"USER_MFA_TOTP_DISABLE", std::string(USER_MFA_TOTP_DISABLE), "/users/@me/mfa/totp/disable"},
    {"USER_MFA_SMS_ENABLE", std::string(USER_MFA_SMS_ENABLE), "/users/@me/mfa/sms/enable"},
    {"USER_MFA_SMS_DISABLE", std::string(USER_MFA_SMS_DISABLE), "/users/@me/mfa/sms/disable"},
    {"USER_MFA_WEBAUTHN_CREDENTIALS", std::string(USER_MFA_WEBAUTHN_CREDENTIALS),
     "/users/@me/mfa/webauthn/credentials"},
    {"USER_MFA_WEBAUTHN_REGISTRATION_OPTIONS", std::string(USER_MFA_WEBAUTHN_REGISTRATION_OPTIONS),
     "/users/@me/mfa/webauthn/credentials/registration-options"},
    {"USER_MFA_WEBAUTHN_CREDENTIAL", USER_MFA_WEBAUTHN_CREDENTIAL("credentialId"),
     "/users/@me/mfa/webauthn/credentials/credentialId"},
    {"USER_AUTHORIZED_IPS", std::string(USER_AUTHORIZED_IPS), "/users/@me/authorized-ips"},
    {"USER_PHONE", std::string(USER_PHONE), "/users/@me/phone"},
    {"USER_PHONE_SEND_VERIFICATION", std::string(USER_PHONE_SEND_VERIFICATION),
     "/users/@me/phone/send-verification"},
    {"USER_PHONE_VERIFY", std::string(USER_PHONE_VERIFY), "/users/@me/phone/verify"},
    {"USER_EMAIL_CHANGE_START", std::string(USER_EMAIL_CHANGE_START),
     "/users/@me/email-change/start"},
    {"USER_EMAIL_CHANGE_RESEND_ORIGINAL", std::string(USER_EMAIL_CHANGE_RESEND_ORIGINAL),
     "/users/@me/email-change/resend-original"},
    {"USER_EMAIL_CHANGE_VERIFY_ORIGINAL", std::string(USER_EMAIL_CHANGE_VERIFY_ORIGINAL),
     "/users/@me/email-change/verify-original"},
    {"USER_EMAIL_CHANGE_REQUEST_NEW", std::string(USER_EMAIL_CHANGE_REQUEST_NEW),
     "/users/@me/email-change/request-new"},
    {"USER_EMAIL_CHANGE_RESEND_NEW", std::string(USER_EMAIL_CHANGE_RESEND_NEW),
     "/users/@me/email-change/resend-new"},
    {"USER_EMAIL_CHANGE_VERIFY_NEW", std::string(USER_EMAIL_CHANGE_VERIFY_NEW),
     "/users/@me/email-change/verify-new"},
    {"USER_EMAIL_CHANGE_BOUNCED_REQUEST_NEW", std::string(USER_EMAIL_CHANGE_BOUNCED_REQUEST_NEW),
     "/users/@me/email-change/bounced/request-new"},
    {"USER_EMAIL_CHANGE_BOUNCED_RESEND_NEW", std::string(USER_EMAIL_CHANGE_BOUNCED_RESEND_NEW),
     "/users/@me/email-change/bounced/resend-new"},
    {"USER_EMAIL_CHANGE_BOUNCED_VERIFY_NEW", std::string(USER_EMAIL_CHANGE_BOUNCED_VERIFY_NEW),
     "/users/@me/email-change/bounced/verify-new"},
    {"USER_PASSWORD_CHANGE_START", std::string(USER_PASSWORD_CHANGE_START),
     "/users/@me/password-change/start"},
    {"USER_PASSWORD_CHANGE_RESEND", std::string(USER_PASSWORD_CHANGE_RESEND),
     "/users/@me/password-change/resend"},
    {"USER_PASSWORD_CHANGE_VERIFY", std::string(USER_PASSWORD_CHANGE_VERIFY),
     "/users/@me/password-change/verify"},
    {"USER_PASSWORD_CHANGE_COMPLETE", std::string(USER_PASSWORD_CHANGE_COMPLETE),
     "/users/@me/password-change/complete"},
    {"PACKS", std::string(PACKS), "/packs"},
    {"PACK_CREATE", PACK_CREATE("packType"), "/packs/packType"},
    {"PACK", PACK("packId"), "/packs/packId"},
    {"PACK_INSTALL", PACK_INSTALL("packId"), "/packs/packId/install"},
    {"PACK_INVITES", PACK_INVITES("packId"), "/packs/packId/invites"},
    {"DISCOVERY_GUILDS", std::string(DISCOVERY_GUILDS), "/discovery/guilds"},
    {"DISCOVERY_CATEGORIES", std::string(DISCOVERY_CATEGORIES), "/discovery/categories"},
    {"DISCOVERY_JOIN", DISCOVERY_JOIN("guildId"), "/discovery/guilds/guildId/join"},
    {"CONNECTIONS", std::string(CONNECTIONS), "/users/@me/connections"},
    {"CONNECTIONS_VERIFY_AND_CREATE", std::string(CONNECTIONS_VERIFY_AND_CREATE),
     "/users/@me/connections/verify"},
    {"CONNECTIONS_REORDER", std::string(CONNECTIONS_REORDER), "/users/@me/connections/reorder"},
    {"CONNECTION", CONNECTION("type", "connectionId"), "/users/@me/connections/type/connectionId"},
    {"BLUESKY_AUTHORIZE", std::string(BLUESKY_AUTHORIZE),
     "/users/@me/connections/bluesky/authorize"},
    {"AUTH_IP_AUTHORIZATION_POLL", AUTH_IP_AUTHORIZATION_POLL("ticket"),
     "/auth/ip-authorization/poll?ticket=ticket"},
};

// Compares each path with its expected text and checks that no name appears twice: insert sets
// .second to false for a name already present.
TEST(Endpoints, EveryRouteHasItsPath) {
  std::set<std::string> names;
  for (const auto& route : ALL_ROUTES) {
    EXPECT_EQ(route.path, route.expected) << route.name;
    EXPECT_TRUE(names.insert(route.name).second) << route.name;
  }
  // The name count is pinned, so adding or removing a table entry also means changing this number.
  EXPECT_EQ(names.size(), 175u);
}

// The header declares exactly the routes above, no more: one constant or function per route.
TEST(Endpoints, TheTableHoldsOneHundredSeventyFiveRoutes) {
  // The header is read from the source tree, whose root comes from NERIX_SOURCE_DIR; without it
  // the test stops here instead of reading a wrong path.
  const char* sourceDir = std::getenv("NERIX_SOURCE_DIR");
  ASSERT_NE(sourceDir, nullptr);
  std::ifstream header(std::filesystem::path(sourceDir) / "korvel_app/src/Endpoints.hpp");
  // A header that cannot be opened stops the test before the regex runs on empty text, which would
  // report every table name as undeclared.
  ASSERT_TRUE(header);
  // Reads the whole file into one string; the extra parentheses keep the line from being parsed as
  // a function declaration.
  const std::string text((std::istreambuf_iterator<char>(header)), {});
  const std::regex route(
      R"((?:inline constexpr std::string_view ([A-Z0-9_]+) =\s*"/)|(?:\nstd::string ([A-Z0-9_]+)\())");
  std::set<std::string> declared;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), route);
       it != std::sregex_iterator(); ++it) {
    // Exactly one group matches per hit; a name declared more than once, such as overloads of one
    // function, still counts once in the set.
    declared.insert((*it)[1].matched ? (*it)[1].str() : (*it)[2].str());
  }
  std::set<std::string> tested;
  // The earlier test already checks these names are unique, so this set has one entry per table
  // row.
  for (const auto& routeCase : ALL_ROUTES) tested.insert(routeCase.name);
  // Set equality checks both ways: a header route missing from the table and a table entry with no
  // declaration both fail.
  EXPECT_EQ(declared, tested);
}

TEST(Endpoints, SampleRoutesWithIds) {
  // Real ids and plain values: digits pass unchanged, a dot inside a segment is kept, as in
  // abc.bsky.social, and the colons of the stream key are escaped to %3A. PACK_CREATE and PACK
  // build the same path for the same value.
  const RouteCase cases[] = {
      {"CHANNEL_MESSAGES", CHANNEL_MESSAGES("175928847299117063"),
       "/channels/175928847299117063/messages"},
      {"CHANNEL_MESSAGE_ATTACHMENT", CHANNEL_MESSAGE_ATTACHMENT("1", "2", "3"),
       "/channels/1/messages/2/attachments/3"},
      {"GUILD_MEMBER_ROLE", GUILD_MEMBER_ROLE("10", "20", "30"), "/guilds/10/members/20/roles/30"},
      {"CONNECTION", CONNECTION("bluesky", "abc.bsky.social"),
       "/users/@me/connections/bluesky/abc.bsky.social"},
      {"PACK_CREATE", PACK_CREATE("emoji"), "/packs/emoji"},
      {"PACK", PACK("emoji"), "/packs/emoji"},
      {"STREAM_PREVIEW", STREAM_PREVIEW("guild:1:2:3"), "/streams/guild%3A1%3A2%3A3/preview"},
      {"USER_ME", std::string(USER_ME), "/users/@me"},
      {"USER_GUILD_SETTINGS_ME", std::string(USER_GUILD_SETTINGS_ME),
       "/users/@me/guilds/@me/settings"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected) << c.name;
}

TEST(Endpoints, OmittedUserIdsStandForTheCurrentUser) {
  // A builder whose user id is left out, or given as std::nullopt, puts @me in its place; with the
  // id present, the id is used. The reaction segment keeps an existing escape such as %F0%9F%91%8D
  // and a plain colon, as in blob:3.
  const RouteCase cases[] = {
      {"GUILD_MEMBER", GUILD_MEMBER("41771983423143937"), "/guilds/41771983423143937/members/@me"},
      {"GUILD_MEMBER", GUILD_MEMBER("1", "2"), "/guilds/1/members/2"},
      {"USER_PROFILE", USER_PROFILE(), "/users/@me/profile"},
      {"USER_PROFILE", USER_PROFILE("7"), "/users/7/profile"},
      {"USER_FAVORITE_MEMES", USER_FAVORITE_MEMES(), "/users/@me/memes"},
      {"USER_FAVORITE_MEME", USER_FAVORITE_MEME(std::nullopt, "9"), "/users/@me/memes/9"},
      {"CHANNEL_MESSAGE_REACTION_QUERY", CHANNEL_MESSAGE_REACTION_QUERY("1", "2", "%F0%9F%91%8D"),
       "/channels/1/messages/2/reactions/%F0%9F%91%8D/@me"},
      {"CHANNEL_MESSAGE_REACTION_QUERY", CHANNEL_MESSAGE_REACTION_QUERY("1", "2", "blob:3", "4"),
       "/channels/1/messages/2/reactions/blob:3/4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected) << c.name;
}

TEST(Endpoints, HostileParametersStayInsideTheirSegment) {
  // Each parameter stays one path segment. Tracing x/../../users/@me: every slash becomes %2F and
  // the @ is kept, giving the single segment x%2F..%2F..%2Fusers%2F@me. A segment that is exactly
  // . or .. is written with %2E, while ... and the dots in ../2 are kept, since neither can act as
  // a dot segment once the slash is escaped. A % becomes %25 even before hex digits, so %2e%2e
  // turns into %252e%252e. ?, #, space, +, = and & are escaped, and raw non-ASCII bytes become one
  // upper-case escape per byte.
  const RouteCase cases[] = {
      {"INVITE", INVITE("x/../../users/@me"), "/invites/x%2F..%2F..%2Fusers%2F@me"},
      {"INVITE", INVITE(".."), "/invites/%2E%2E"},
      {"INVITE", INVITE("."), "/invites/%2E"},
      {"INVITE", INVITE("..."), "/invites/..."},
      {"INVITE", INVITE("%2e%2e"), "/invites/%252e%252e"},
      {"INVITE", INVITE("a?b#c d"), "/invites/a%3Fb%23c%20d"},
      {"INVITE", INVITE("caf\xC3\xA9"), "/invites/caf%C3%A9"},
      {"GUILD_MEMBER", GUILD_MEMBER("1", "../2"), "/guilds/1/members/..%2F2"},
      {"AUTH_HANDOFF_STATUS", AUTH_HANDOFF_STATUS("a+b=c&d"), "/auth/handoff/a%2Bb%3Dc%26d/status"},
  };
  // Each failure names the builder, which repeats across cases, so the expected path is what tells
  // the cases apart.
  for (const auto& c : cases) EXPECT_EQ(c.path, c.expected) << c.name;
}

// The caller encodes the emoji; its escapes pass unchanged, but nothing can leave the segment.
TEST(Endpoints, ReactionEmojiIsNotEncodedTwice) {
  // Unlike other parameters, the emoji segment passes through a % followed by two hex digits,
  // writing the hex in upper case, so %2E%2e becomes %2E%2E. Any other % is escaped: 100% gives
  // 100%25 and %zz gives %25zz. Raw bytes are escaped once, a colon is kept whether or not the
  // caller encoded it, and slashes and a bare .. are escaped as in other segments.
  const struct {
    const char* emoji;
    const char* segment;
  } cases[] = {
      {"%F0%9F%91%8D", "%F0%9F%91%8D"},      // encoded by the caller: unchanged
      {"blobcat%3A123", "blobcat%3A123"},    // custom emoji, ":" encoded
      {"blobcat:123", "blobcat:123"},        // custom emoji, ":" left as is
      {"\xF0\x9F\x91\x8D", "%F0%9F%91%8D"},  // not encoded by the caller: encoded once
      {"a/../b", "a%2F..%2Fb"},
      {"..", "%2E%2E"},
      {"%2E%2e", "%2E%2E"},
      {"100%", "100%25"},
      {"%zz?#", "%25zz%3F%23"},
  };
  for (const auto& c : cases) {
    // Only the reaction segment varies, so each case's emoji is its own label on failure.
    EXPECT_EQ(CHANNEL_MESSAGE_REACTION("1", "2", c.emoji),
              std::string("/channels/1/messages/2/reactions/") + c.segment)
        << c.emoji;
  }
}

TEST(Endpoints, IpAuthorizationTicketIsFormEncoded) {
  // The ticket is encoded as a form value inside the query string: + becomes %2B, / becomes %2F
  // and = becomes %3D.
  EXPECT_EQ(AUTH_IP_AUTHORIZATION_POLL("ab+c/d=="),
            "/auth/ip-authorization/poll?ticket=ab%2Bc%2Fd%3D%3D");
  // A space becomes + here, not %20 as in a path segment, which is why a literal + must be
  // escaped; & and # are escaped so the ticket cannot end the value or start a fragment.
  EXPECT_EQ(AUTH_IP_AUTHORIZATION_POLL("a b&c#d"),
            "/auth/ip-authorization/poll?ticket=a+b%26c%23d");
}

}  // namespace
}  // namespace nerix::Endpoints
