/*
 * Unit tests for ChannelRecord. Each test parses inline JSON through a shared fixture, then checks
 * the parsed members, the kinds derived from the type, partial updates, overwrite edits, and the
 * round trip through toJSON back to an equal record. Recipients in DM payloads are kept only as
 * ids, while their user objects go into the fixture's MapUserCache, so several tests read that
 * cache after parsing. The last test passes malformed payloads to expectRejected, which requires a
 * JsonTypeError that names the bad member.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <functional>

#include "constants/ChannelTypes.hpp"
#include "korvel_app/records/ExpectRejected.hpp"
#include "korvel_app/records/MapUserCache.hpp"
#include "lib/NerixError.hpp"
#include "records/ChannelRecord.hpp"

namespace nerix {
namespace {

// A guild text channel with every optional member set; its two overwrites list the higher id
// first, so the test can see that they get sorted.
const char* const kGuildText = R"({
  "id": "300", "guild_id": "100", "name": "general", "topic": "hello", "type": 0,
  "position": 1, "parent_id": "299", "last_message_id": "400",
  "last_pin_timestamp": "2024-01-01T00:00:00Z", "nsfw": true, "rate_limit_per_user": 5,
  "flags": 6, "member_count": 3, "default_reaction_emoji": {"name": "x"},
  "permission_overwrites": [
    {"id": "201", "type": 0, "allow": "1024", "deny": "2048"},
    {"id": "7", "type": 1, "allow": "0", "deny": "1024"}
  ]
})";

// A group DM (type 3) with two recipients, a nick for only one of them, and an overwrite that the
// record is expected to drop.
const char* const kGroupDm = R"({
  "id": "500", "type": 3, "name": null, "owner_id": "7", "icon": "gi",
  "recipients": [{"id": "8", "username": "trin"}, {"id": "9", "username": "morph"}],
  "nicks": {"8": "Trinity"},
  "permission_overwrites": [{"id": "201", "type": 0, "allow": "1024", "deny": "0"}]
})";

class ChannelRecordTest : public ::testing::Test {
 protected:
  // The current user (7) decides DM recipients and the notes channel; users is declared before
  // context, so the stored pointer targets an already constructed member.
  ChannelRecordTest() {
    context.instanceId = "nerix.test";
    context.currentUserId = Snowflake(7);
    context.users = &users;
  }
  // Every parse in a test shares this context, so recipients from all calls collect in one cache.
  ChannelRecord channel(const char* json) {
    return ChannelRecord::fromJson(boost::json::parse(json), context);
  }

  MapUserCache users;
  RecordContext context;
};

TEST_F(ChannelRecordTest, BuildsGuildChannelsWithOverwrites) {
  const auto text = channel(kGuildText);
  EXPECT_EQ(text.guildId(), Snowflake(100));
  EXPECT_EQ(text.topic(), "hello");
  // The ISO timestamp is stored as epoch milliseconds.
  EXPECT_EQ(text.lastPinTimestamp(), 1704067200000);
  ASSERT_EQ(text.permissionOverwrites().size(), 2u);
  // Id 7 was listed second in the payload but comes first, so overwrites are ordered by ascending
  // id.
  EXPECT_EQ(text.permissionOverwrites()[0].id(), Snowflake(7));  // sorted by id
  const auto* role = text.getOverwrite(Snowflake(201));
  ASSERT_NE(role, nullptr);
  EXPECT_EQ(role->allow(), 1024u);
  EXPECT_EQ(role->deny(), 2048u);
  EXPECT_TRUE(text.recipientIds().empty());
  EXPECT_EQ(text.memberCount(), 3);
  ASSERT_NE(text.defaultReactionEmoji(), nullptr);
  EXPECT_TRUE(ChannelRecord::fromJson(text.toJSON(), context).equals(text));
  // After sorting, index 1 is role overwrite 201, and its allow bits serialise as decimal text
  // rather than a number.
  EXPECT_EQ(text.toJSON().at("permission_overwrites").at(1).at("allow"), "1024");

  // With only id, type and guild_id, the optional members stay empty, while position and rate
  // limit read as 0.
  const auto minimal = channel(R"({"id": "301", "type": 2, "guild_id": "100"})");
  EXPECT_FALSE(minimal.name());
  EXPECT_FALSE(minimal.topic());
  EXPECT_FALSE(minimal.bitrate());
  EXPECT_EQ(minimal.position(), 0);
  EXPECT_EQ(minimal.rateLimitPerUser(), 0);
  EXPECT_FALSE(minimal.memberCount());
  EXPECT_EQ(minimal.defaultReactionEmoji(), nullptr);
  EXPECT_TRUE(minimal.permissionOverwrites().empty());
  EXPECT_TRUE(ChannelRecord::fromJson(minimal.toJSON(), context).equals(minimal));
}

TEST_F(ChannelRecordTest, KeepsRecipientsAsCachedUsers) {
  const auto group = channel(kGroupDm);
  // Recipients keep their payload order, and both users went into the cache.
  EXPECT_EQ(group.recipientIds(), (std::vector<Snowflake>{Snowflake(8), Snowflake(9)}));
  EXPECT_EQ(users.size(), 2u);
  ASSERT_NE(group.getNick(Snowflake(8)), nullptr);
  EXPECT_EQ(*group.getNick(Snowflake(8)), "Trinity");
  // User 9 has no entry in nicks, so the result is null rather than an empty string.
  EXPECT_EQ(group.getNick(Snowflake(9)), nullptr);
  // A group DM keeps no overwrites.
  EXPECT_TRUE(group.permissionOverwrites().empty());
  // Passing the cache lets toJSON expand recipient ids back into user objects, which the reparse
  // below needs.
  const auto json = group.toJSON(&users);
  EXPECT_EQ(json.at("recipients").at(0).at("username"), "trin");
  EXPECT_TRUE(ChannelRecord::fromJson(json, context).equals(group));

  // A type 999 channel whose id equals the current user lists that user as its only recipient.
  const auto notes = channel(R"({"id": "7", "type": 999})");
  EXPECT_EQ(notes.recipientIds(), std::vector<Snowflake>{Snowflake(7)});
  EXPECT_FALSE(notes.getRecipientId());  // only DMs have one
  const auto dm =
      channel(R"({"id": "501", "type": 1, "recipients": [{"id": "8", "username": "t"}]})");
  EXPECT_EQ(dm.getRecipientId(), Snowflake(8));
  // A DM that lists the current user (7) too still has the other person as its recipient.
  const auto listingMe = channel(
      R"({"id": "502", "type": 1, "recipients": [{"id": "7", "username": "me"},
                                                   {"id": "8", "username": "t"}]})");
  // The recipient is the first listed user who is not the current user, not simply the first
  // entry.
  EXPECT_EQ(listingMe.getRecipientId(), Snowflake(8));
  // Guild channels ignore recipients.
  EXPECT_TRUE(
      channel(R"({"id": "1", "type": 0, "recipients": [{"id": "8"}]})").recipientIds().empty());
}

// The kind predicates follow only the type number: GUILD_LINK sets none of them, and isText and
// isVoice agree with their guild variants for each listed type.
TEST_F(ChannelRecordTest, DerivesKindsFromTheType) {
  struct Case {
    int type;
    bool isPrivate, dm, groupDm, notes, text, voice, category;
  };
  const Case cases[] = {
      {ChannelTypes::GUILD_TEXT, false, false, false, false, true, false, false},
      {ChannelTypes::DM, true, true, false, false, false, false, false},
      {ChannelTypes::GUILD_VOICE, false, false, false, false, false, true, false},
      {ChannelTypes::GROUP_DM, true, false, true, false, false, false, false},
      {ChannelTypes::GUILD_CATEGORY, false, false, false, false, false, false, true},
      {ChannelTypes::GUILD_LINK, false, false, false, false, false, false, false},
      {ChannelTypes::DM_PERSONAL_NOTES, true, false, false, true, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const auto json = R"({"id":"1","type":)" + std::to_string(c.type) + "}";
    const auto record = channel(json.c_str());
    EXPECT_EQ(record.isPrivate(), c.isPrivate);
    EXPECT_EQ(record.isDM(), c.dm);
    EXPECT_EQ(record.isGroupDM(), c.groupDm);
    EXPECT_EQ(record.isPersonalNotes(), c.notes);
    EXPECT_EQ(record.isGuildText(), c.text);
    EXPECT_EQ(record.isText(), c.text);
    EXPECT_EQ(record.isGuildVoice(), c.voice);
    EXPECT_EQ(record.isVoice(), c.voice);
    EXPECT_EQ(record.isGuildCategory(), c.category);
  }
  const auto text = channel(kGuildText);
  EXPECT_TRUE(text.isNSFW());
  // Flags is 6, which holds bits 2 and 4 but not bit 1, so hasFlag(6) is true as well as
  // hasFlag(2).
  EXPECT_TRUE(text.hasFlag(2));
  EXPECT_TRUE(text.hasFlag(6));
  EXPECT_FALSE(text.hasFlag(1));
  // The creation time is the id shifted right 22 bits plus a fixed offset; 300 >> 22 is 0, so the
  // result equals the offset.
  EXPECT_EQ(text.createdAt(), (300 >> 22) + 1420070400000);
  // isPinned is true when the channel's own id, 300, is in the list it is given.
  EXPECT_TRUE(text.isPinned({Snowflake(1), Snowflake(300)}));
  EXPECT_FALSE(text.isPinned({}));
}

// Null clears key members such as topic and parent_id, leaves value members such as name and
// last_pin_timestamp unchanged, and id never changes.
TEST_F(ChannelRecordTest, UpdatesByMemberRule) {
  const auto base = channel(kGuildText);
  struct Case {
    const char* partial;
    std::function<void(const ChannelRecord&)> check;
  };
  const Case cases[] = {
      {R"({"topic": null})", [](const auto& c) { EXPECT_FALSE(c.topic()); }},  // key
      {R"({"parent_id": null, "last_message_id": "401"})",
       [](const auto& c) {
         EXPECT_FALSE(c.parentId());
         EXPECT_EQ(c.lastMessageId(), Snowflake(401));
       }},
      {R"({"name": null, "last_pin_timestamp": null})",  // value
       [](const auto& c) {
         EXPECT_EQ(c.name(), "general");
         EXPECT_TRUE(c.lastPinTimestamp());
       }},
      {R"({"id": "1", "permission_overwrites": []})",
       [](const auto& c) {
         EXPECT_EQ(c.id(), Snowflake(300));
         EXPECT_TRUE(c.permissionOverwrites().empty());
       }},
      {R"({"rate_limit_per_user": 30, "nsfw": false})",
       [](const auto& c) {
         EXPECT_EQ(c.rateLimitPerUser(), 30);
         EXPECT_FALSE(c.isNSFW());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.partial);
    // Each partial is applied to the unchanged base, so the cases do not build on one another.
    c.check(base.withUpdates(boost::json::parse(c.partial), context));
  }
  // The counters and nicks are not compared.
  EXPECT_TRUE(base.withUpdates(boost::json::parse(R"({"member_count": 9})"), context).equals(base));
  // Unlike member_count, a topic change breaks equality.
  EXPECT_FALSE(base.withUpdates(boost::json::parse(R"({"topic": "x"})"), context).equals(base));

  // Overwrites: replaced or added by id; a private channel ignores them.
  const auto replaced = base.withOverwrite(PermissionOverwrite(Snowflake(201), 0, 1, 0));
  EXPECT_EQ(replaced.permissionOverwrites().size(), 2u);
  EXPECT_EQ(replaced.getOverwrite(Snowflake(201))->allow(), 1u);
  EXPECT_EQ(base.withOverwrite(PermissionOverwrite(Snowflake(202), 0, 1, 0))
                .permissionOverwrites()
                .size(),
            3u);
  const auto group = channel(kGroupDm);
  // A group DM refuses an added overwrite, just as it dropped the one in its payload.
  EXPECT_TRUE(group.withOverwrite(PermissionOverwrite(Snowflake(1), 0, 1, 0))
                  .permissionOverwrites()
                  .empty());
  const auto overwrite = PermissionOverwrite::fromJson(
      boost::json::parse(R"({"id":"5","type":1,"allow":"8","deny":"0"})"));
  EXPECT_EQ(overwrite.withUpdates(boost::json::parse(R"({"deny":"16"})")).deny(), 16u);
  EXPECT_TRUE(PermissionOverwrite::fromJson(overwrite.toJSON()).equals(overwrite));

  // Recipients stay unless the update carries them; then they are cached again.
  const auto same = group.withUpdates(boost::json::parse(R"({"name": "crew"})"), context);
  EXPECT_EQ(same.recipientIds(), group.recipientIds());
  EXPECT_EQ(same.name(), "crew");
  // Listing recipients replaces the old ones entirely and puts the new user into the cache.
  const auto moved = group.withUpdates(
      boost::json::parse(R"({"recipients": [{"id": "10", "username": "tank"}]})"), context);
  EXPECT_EQ(moved.recipientIds(), std::vector<Snowflake>{Snowflake(10)});
  EXPECT_NE(users.getUser(Snowflake(10)), nullptr);
}

// Each case lacks or mistypes one member, including members nested in overwrites or recipients,
// and a nicks key that is not an id.
TEST_F(ChannelRecordTest, RejectsMalformedPayloadsNamingTheMember) {
  struct Case {
    const char* json;
    const char* member;
  };
  const Case cases[] = {
      {R"({"type": 0})", "id"},
      {R"({"id": "1"})", "type"},
      {R"({"id": "1", "type": "text"})", "type"},
      {R"({"id": "1", "type": 0, "permission_overwrites": [{"id": "2", "allow": "x"}]})", "allow"},
      {R"({"id": "1", "type": 0, "permission_overwrites": {"id": "2"}})", "permission_overwrites"},
      {R"({"id": "1", "type": 3, "recipients": {"id": "2"}})", "recipients"},
      {R"({"id": "1", "type": 3, "recipients": [{"username": "x"}]})", "id"},
      {R"({"id": "1", "type": 3, "nicks": {"abc": "x"}})", "nicks"},
      {R"({"id": "1", "type": 0, "last_pin_timestamp": "never"})", "last_pin_timestamp"},
  };
  testing::expectRejected(cases, [&](const char* json) { channel(json); });
}

}  // namespace
}  // namespace nerix
