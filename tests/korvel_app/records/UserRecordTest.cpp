/*
 * Checks how UserRecord builds a record from a JSON user payload and an instance id, writes it
 * back with toJSON, derives names and account facts, applies partial updates, resolves limits from
 * a LimitConfig and rejects malformed payloads. Every test builds through the user helper, which
 * parses a literal under the instance "nerix.test", so the equality checks compare records of that
 * instance. The full payload carries private members, which the record keeps behind
 * privateFields(). The minimal one carries only identity members, so that part is null for it.
 * withUpdates returns a new record and leaves the base untouched, which is why each case can start
 * again from the same base.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "constants/UserEnumerations.hpp"
#include "korvel_app/records/ExpectRejected.hpp"
#include "lib/NerixError.hpp"
#include "records/UserRecord.hpp"

namespace nerix {
namespace {

// Sets every member the record reads, with banner and accent_color null, one "premium" trait for
// the limit test and a pending bulk deletion object. The id is a JSON string, which fromJson
// requires (a numeric id is rejected below), and it parses to the exact 64-bit Snowflake checked
// later.
const char* const kFullUser = R"({
  "id": "175928847299117063", "username": "neo", "discriminator": "0042",
  "global_name": "Thomas", "avatar": "a_abc", "avatar_color": 16711680, "bot": false,
  "system": false, "flags": 1, "email": "neo@example.com", "email_bounced": false,
  "bio": "hi", "banner": null, "banner_color": 255, "pronouns": "he/him", "accent_color": null,
  "mfa_enabled": true, "phone": null, "authenticator_types": [0, 2], "verified": true,
  "password_last_changed_at": "2024-05-01T10:00:00.000Z", "required_actions": ["VERIFY_EMAIL"],
  "pending_bulk_message_deletion": {"scheduled_at": "2024-06-01T00:00:00.000Z",
                                    "channel_count": 3, "message_count": 40},
  "nsfw_allowed": false, "used_mobile_client": true, "traits": ["premium"]
})";

// Carries only identity members, so the tests can see which defaults a record takes and that
// private members it never had stay absent.
const char* const kMinimalUser = R"({"id": "42", "username": "trin", "discriminator": "0001"})";

// Round-trip checks must build under this same instance, because equals compares the instance id
// too.
UserRecord user(const char* json) {
  return UserRecord::fromJson(boost::json::parse(json), "nerix.test");
}

TEST(UserRecord, BuildsFromFullAndMinimalPayloads) {
  const auto full = user(kFullUser);
  EXPECT_EQ(full.instanceId(), "nerix.test");
  EXPECT_EQ(full.id(), Snowflake(175928847299117063ull));
  EXPECT_EQ(full.globalName(), "Thomas");
  // avatarColor tells a value, null and absence apart; this payload gives a number, so value()
  // holds it.
  EXPECT_EQ(full.avatarColor().value(), 16711680);
  ASSERT_NE(full.privateFields(), nullptr);
  EXPECT_EQ(full.privateFields()->authenticatorTypes.value(), (std::vector<std::int32_t>{0, 2}));
  // A null in the payload stays null rather than becoming absent.
  EXPECT_TRUE(full.privateFields()->banner.isNull());
  // The ISO timestamp string is stored as milliseconds since the Unix epoch.
  EXPECT_EQ(full.privateFields()->passwordLastChangedAt.value(), 1714557600000);
  EXPECT_EQ(full.requiredActions().value(), std::vector<std::string>{"VERIFY_EMAIL"});
  ASSERT_TRUE(full.hasPendingBulkMessageDeletion());
  EXPECT_EQ(full.pendingBulkMessageDeletion()->messageCount, 40);
  // The wire form builds an equal record: toJSON is how a record is copied.
  EXPECT_TRUE(UserRecord::fromJson(full.toJSON(), "nerix.test").equals(full));
  // The instance id takes part in equality: the same wire form built under another instance is a
  // different record.
  EXPECT_FALSE(UserRecord::fromJson(full.toJSON(), "other.test").equals(full));

  const auto minimal = user(kMinimalUser);
  // A payload without any private member gives no private part at all, so privateFields() is null
  // rather than an empty struct.
  EXPECT_EQ(minimal.privateFields(), nullptr);
  EXPECT_FALSE(minimal.globalName());
  EXPECT_FALSE(minimal.avatar());
  EXPECT_TRUE(minimal.avatarColor().isAbsent());
  // A missing bot reads as false and a missing trait list as empty.
  EXPECT_FALSE(minimal.bot());
  EXPECT_TRUE(minimal.traits().empty());
  const auto json = minimal.toJSON();
  // Private members the payload lacked stay out of the wire form.
  for (const auto* key : {"email", "phone", "required_actions", "avatar_color", "verified"}) {
    EXPECT_FALSE(json.contains(key)) << key;
  }
  // Unlike the private members, the pending deletion key is written even when the payload lacked
  // it, as null.
  EXPECT_TRUE(json.at("pending_bulk_message_deletion").is_null());
  // Reading that wire form back gives an equal record, so leaving out the absent keys loses
  // nothing.
  EXPECT_TRUE(UserRecord::fromJson(json, "nerix.test").equals(minimal));
}

// Each case varies one input. An empty or null global_name falls back to the username. flags 1
// makes isStaff true while 6 does not. Only a non-empty e-mail makes the account claimed; an empty
// or null one does not.
TEST(UserRecord, DerivesNamesAndAccountFacts) {
  struct Case {
    const char* json;
    std::string displayName;
    bool staff;
    bool claimed;
  };
  const Case cases[] = {
      {R"({"id":"1","username":"neo","discriminator":"0001","global_name":"Thomas"})", "Thomas",
       false, false},
      {R"({"id":"1","username":"neo","discriminator":"0001","global_name":""})", "neo", false,
       false},
      {R"({"id":"1","username":"neo","discriminator":"0001","global_name":null,"flags":1})", "neo",
       true, false},
      {R"({"id":"1","username":"neo","discriminator":"0001","email":""})", "neo", false, false},
      {R"({"id":"1","username":"neo","discriminator":"0001","email":null,"flags":6})", "neo", false,
       false},
      {R"({"id":"1","username":"neo","discriminator":"0001","email":"a@b.c"})", "neo", false, true},
  };
  for (const auto& c : cases) {
    const auto record = user(c.json);
    EXPECT_EQ(record.displayName(), c.displayName) << c.json;
    EXPECT_EQ(record.isStaff(), c.staff) << c.json;
    EXPECT_EQ(record.isClaimed(), c.claimed) << c.json;
  }
  const auto full = user(kFullUser);
  // tag joins username and discriminator with '#'.
  EXPECT_EQ(full.tag(), "neo#0042");
  // createdAt comes from the id alone: the Snowflake shifted right by 22 bits plus the constant
  // 1420070400000, in milliseconds.
  EXPECT_EQ(full.createdAt(), (175928847299117063ll >> 22) + 1420070400000);
  EXPECT_FALSE(user(kMinimalUser).hasPendingBulkMessageDeletion());
}

TEST(UserRecord, UpdatesKeepClearOrReplaceByMember) {
  const auto base = user(kFullUser);
  struct Case {
    const char* partial;
    bool clearMissing;
    std::function<void(const UserRecord&)> check;
  };
  // Every partial applies to the same full base. For avatar, null clears it, a string replaces it
  // and a missing key keeps it.
  const Case cases[] = {
      {R"({"avatar": null})", false, [](const UserRecord& u) { EXPECT_FALSE(u.avatar()); }},
      {R"({"avatar": "b"})", false, [](const UserRecord& u) { EXPECT_EQ(u.avatar(), "b"); }},
      {R"({})", false, [](const UserRecord& u) { EXPECT_EQ(u.avatar(), "a_abc"); }},
      // E-mail is a value member: null does not clear it.
      {R"({"email": null})", false,
       [](const UserRecord& u) { EXPECT_EQ(u.email().value(), "neo@example.com"); }},
      {R"({"global_name": null})", false,
       [](const UserRecord& u) {
         // Clearing the global name makes displayName fall back to the username, as in the table
         // above.
         EXPECT_FALSE(u.globalName());
         EXPECT_EQ(u.displayName(), "neo");
       }},
      {R"({"username": null, "flags": 0})", false,
       [](const UserRecord& u) {
         // A null username is ignored rather than cleared, while flags in the same partial still
         // applies and turns staff off.
         EXPECT_EQ(u.username(), "neo");
         EXPECT_FALSE(u.isStaff());
       }},
      {R"({"pending_bulk_message_deletion": null})", false,
       [](const UserRecord& u) { EXPECT_FALSE(u.hasPendingBulkMessageDeletion()); }},
      {R"({"bio": null})", false,
       [](const UserRecord& u) { EXPECT_TRUE(u.privateFields()->bio.isNull()); }},
      // Required actions: kept without the option, dropped with it, an empty list is null.
      {R"({"username": "neo2"})", false,
       [](const UserRecord& u) { EXPECT_TRUE(u.requiredActions().hasValue()); }},
      {R"({"username": "neo2"})", true,
       [](const UserRecord& u) { EXPECT_TRUE(u.requiredActions().isAbsent()); }},
      {R"({"required_actions": []})", false,
       [](const UserRecord& u) { EXPECT_TRUE(u.requiredActions().isNull()); }},
      {R"({"required_actions": ["A", "B"]})", true,
       [](const UserRecord& u) { EXPECT_EQ(u.requiredActions().value().size(), 2u); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partial);
    // clearMissing decides the fate of members the partial lacks: false keeps them and true drops
    // them, as the required actions cases show.
    const auto updated = base.withUpdates(boost::json::parse(c.partial), c.clearMissing);
    c.check(updated);
  }
  // Updating never touches the original.
  EXPECT_EQ(base.avatar(), "a_abc");
  // An empty partial gives an equal record and a new bio an unequal one, so equals also compares
  // private members.
  EXPECT_TRUE(base.withUpdates(boost::json::parse("{}")).equals(base));
  EXPECT_FALSE(base.withUpdates(boost::json::parse(R"({"bio":"new"})")).equals(base));
  // A private member arriving for a user without any makes it present.
  const auto minimal = user(kMinimalUser).withUpdates(boost::json::parse(R"({"email":"x@y.z"})"));
  // The new e-mail alone is enough for isClaimed.
  EXPECT_TRUE(minimal.isClaimed());
}

TEST(UserRecord, ResolvesLimitsWithItsTraits) {
  // The first rule matches only users carrying the "premium" trait and sets two limits. The second
  // has no filters and sets the attachment size for everyone. A key that no matching rule sets
  // falls back to the record's defaults.
  LimitConfig config;
  LimitRule rule;
  rule.id = "premium";
  rule.filters = LimitFilters{std::vector<std::string>{"premium"}, std::nullopt};
  rule.limits = {{"max_message_length", 4000}, {"max_guilds", 200}};
  config.rules.push_back(rule);
  LimitRule everyone;
  everyone.id = "everyone";
  everyone.limits = {{"max_attachment_file_size", 52428800}};
  config.rules.push_back(everyone);

  const auto premium = user(kFullUser);
  const auto plain = user(kMinimalUser);
  EXPECT_EQ(premium.maxMessageLength(config), 4000);
  // The minimal user lacks the trait, so the premium rule is skipped and the default 2000 is
  // returned.
  EXPECT_EQ(plain.maxMessageLength(config), 2000);
  EXPECT_EQ(premium.maxGuilds(config), 200);
  EXPECT_EQ(plain.maxGuilds(config), 100);
  // A rule without filters matches the plain user too.
  EXPECT_EQ(plain.maxAttachmentFileSize(config), 52428800);
  // No rule sets these keys, so each value comes from the defaults.
  EXPECT_EQ(plain.maxBioLength(config), 320);
  EXPECT_EQ(plain.maxPrivateChannels(config), 250);
  EXPECT_EQ(plain.maxRelationships(config), 1000);
  // The override is asked for each key first; nullopt leaves that key to the config.
  const UserRecord::LimitOverride developerOverride =
      [](std::string_view key) -> std::optional<double> {
    if (key == "max_guilds") return 5;
    return std::nullopt;
  };
  // The override beats the premium rule for max_guilds. It returns nullopt for max_message_length,
  // so that limit stays at the rule's 4000.
  EXPECT_EQ(premium.maxGuilds(config, developerOverride), 5);
  EXPECT_EQ(premium.maxMessageLength(config, developerOverride), 4000);
}

TEST(UserRecord, RejectsMalformedPayloadsNamingTheMember) {
  struct Case {
    const char* json;
    const char* member;
  };
  // Each payload is wrong in exactly one member, and that member is the one expected in the error.
  // The faults are a missing or numeric id, a missing username, string flags, a non-string trait,
  // a non-list required_actions, an unparseable timestamp and a non-object pending deletion.
  const Case cases[] = {
      {R"({"username": "neo"})", "id"},
      {R"({"id": 5, "username": "neo"})", "id"},
      {R"({"id": "1"})", "username"},
      {R"({"id": "1", "username": "neo", "flags": "x"})", "flags"},
      {R"({"id": "1", "username": "neo", "traits": [1]})", "traits"},
      {R"({"id": "1", "username": "neo", "required_actions": "x"})", "required_actions"},
      {R"({"id": "1", "username": "neo", "password_last_changed_at": "later"})",
       "password_last_changed_at"},
      {R"({"id": "1", "username": "neo", "pending_bulk_message_deletion": 3})",
       "pending_bulk_message_deletion"},
  };
  testing::expectRejected(cases, [&](const char* json) { user(json); });
  // A top-level value that is not an object is refused with JsonTypeError.
  EXPECT_THROW(UserRecord::fromJson(boost::json::parse("[]"), "x"), JsonTypeError);
  // withUpdates checks member types too, so a numeric avatar is refused.
  EXPECT_THROW(user(kMinimalUser).withUpdates(boost::json::parse(R"({"avatar": 1})")),
               JsonTypeError);
}

}  // namespace
}  // namespace nerix
