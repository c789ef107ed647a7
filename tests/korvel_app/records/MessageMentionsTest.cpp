/*
 * Checks that mentionsCurrentUser, reading raw message JSON, and isMentioned, reading a parsed
 * MessageRecord, give the same answer for each case in one table. The fixture parses channels and
 * guilds into maps and exposes them through the MentionLookup callbacks, so each case reaches a
 * different branch: a missing channel, a private channel, an unknown guild, or a guild with no
 * member record. Only guild 100 and user 7 resolve to a member, and that member holds role 201.
 * Role mentions therefore match only in channel 300.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <map>

#include "korvel_app/records/MapUserCache.hpp"
#include "lib/NerixError.hpp"
#include "records/MessageMentions.hpp"

namespace nerix {
namespace {

class MessageMentionsTest : public ::testing::Test {
 protected:
  MessageMentionsTest() {
    context.instanceId = "nerix.test";
    context.currentUserId = Snowflake(7);
    context.users = &users;
    addChannel(R"({"id": "300", "type": 0, "guild_id": "100"})");
    addChannel(R"({"id": "301", "type": 0, "guild_id": "101"})");  // guild unknown
    addChannel(R"({"id": "302", "type": 0, "guild_id": "102"})");  // no membership
    addChannel(R"({"id": "500", "type": 1, "recipients": [{"id": "8", "username": "t"}]})");
    // Only guilds 100 and 102 are registered, so channel 301's guild 101 resolves to null.
    for (const auto* id : {"100", "102"}) {
      const auto json = std::string(R"({"id":")") + id + R"(","name":"g"})";
      guilds[*Snowflake::parse(id)] = std::make_shared<const GuildRecord>(
          GuildRecord::fromJson(boost::json::parse(json), "nerix.test"));
    }
    // The member is parsed for guild 100 and holds role 201, the only role that counts as a
    // mention in the cases below.
    member = std::make_shared<const GuildMemberRecord>(GuildMemberRecord::fromJson(
        boost::json::parse(R"({"user": {"id": "7", "username": "neo"}, "roles": ["201"]})"),
        Snowflake(100), context));
    lookup.currentUserId = Snowflake(7);
    lookup.channel = [this](Snowflake id) {
      const auto it = channels.find(id);
      return it == channels.end() ? nullptr : it->second;
    };
    lookup.guild = [this](Snowflake id) {
      const auto it = guilds.find(id);
      return it == guilds.end() ? nullptr : it->second;
    };
    // Channel 302's guild 102 exists but has no member here, which covers a known guild whose
    // member lookup fails.
    lookup.member = [this](Snowflake guildId, Snowflake userId) {
      return guildId == Snowflake(100) && userId == Snowflake(7) ? member : nullptr;
    };
  }
  void addChannel(const char* json) {
    auto channel = std::make_shared<const ChannelRecord>(
        ChannelRecord::fromJson(boost::json::parse(json), context));
    channels[channel->id()] = channel;
  }

  MapUserCache users;
  RecordContext context;
  std::map<Snowflake, ChannelRecordPtr> channels;
  std::map<Snowflake, GuildRecordPtr> guilds;
  GuildMemberRecordPtr member;
  MentionLookup lookup;
};

TEST_F(MessageMentionsTest, ChecksEveryoneUsersAndRoles) {
  struct Case {
    const char* channel;
    const char* mentions;
    bool expected;
  };
  // Role mentions count only in a guild channel whose guild and member both resolve. A user
  // mention counts only when it names the current user 7, and an unknown channel yields false even
  // with mention_everyone.
  const Case cases[] = {
      {"999", R"("mention_everyone": true)", false},  // unknown channel
      {"300", R"("mention_everyone": true)", true},
      {"500", R"("mentions": [{"id": "7", "username": "neo"}])", true},
      {"500", R"("mention_roles": ["201"])", false},  // private channel
      {"300", R"("mention_roles": ["201"])", true},
      {"300", R"("mention_roles": ["202"])", false},
      {"301", R"("mention_roles": ["201"])", false},  // guild unknown
      {"302", R"("mention_roles": ["201"])", false},  // member unknown
      {"300", R"("mentions": [{"id": "8", "username": "t"}])", false},
  };
  for (const auto& c : cases) {
    const auto json = std::string(R"({"id":"1","channel_id":")") + c.channel +
                      R"(","author":{"id":"8","username":"t"},)" + c.mentions + "}";
    SCOPED_TRACE(json);
    const auto wire = boost::json::parse(json);
    EXPECT_EQ(mentionsCurrentUser(wire, lookup), c.expected);
    // Passing true for skipCaching keeps the authors and mentioned users out of the fixture's user
    // cache.
    const auto record = MessageRecord::fromJson(wire, context, true);
    EXPECT_EQ(isMentioned(record, lookup), c.expected);
  }
  // A channel_id that is a number rather than a string is rejected with a JsonTypeError rather
  // than read as false.
  EXPECT_THROW(mentionsCurrentUser(boost::json::parse(R"({"channel_id": 3})"), lookup),
               JsonTypeError);
  // A default lookup has empty callbacks, so this expects false without any call into them, even
  // though channel 300 exists in the fixture.
  EXPECT_FALSE(
      mentionsCurrentUser(boost::json::parse(R"({"channel_id": "300"})"), MentionLookup{}));
}

}  // namespace
}  // namespace nerix
