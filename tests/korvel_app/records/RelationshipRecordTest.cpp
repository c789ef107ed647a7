/*
 * Tests RelationshipRecord parsing, serialization with and without a user cache, partial updates,
 * and malformed payloads that are rejected. The fixture's context points at a MapUserCache.
 * Parsing writes an embedded user into that cache, and toJSON can look the user up there again.
 * Updates treat null differently for nickname and for type.
 */
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "constants/UserEnumerations.hpp"
#include "korvel_app/records/ExpectRejected.hpp"
#include "korvel_app/records/MapUserCache.hpp"
#include "lib/NerixError.hpp"
#include "records/RelationshipRecord.hpp"

namespace nerix {
namespace {

class RelationshipRecordTest : public ::testing::Test {
 protected:
  RelationshipRecordTest() {
    context.instanceId = "nerix.test";
    context.users = &users;
  }
  RelationshipRecord relationship(const char* json) {
    return RelationshipRecord::fromJson(boost::json::parse(json), context);
  }

  MapUserCache users;
  RecordContext context;
};

TEST_F(RelationshipRecordTest, BuildsFromFullAndMinimalPayloads) {
  // since 2024-01-01T00:00:00Z parses to 1704067200000 ms.
  const auto friendOf = relationship(R"({"id": "8", "type": 1, "since": "2024-01-01T00:00:00Z",
      "nickname": "Trin", "user": {"id": "8", "username": "trin"}})");
  EXPECT_EQ(friendOf.type(), RelationshipTypes::FRIEND);
  EXPECT_EQ(friendOf.userId(), Snowflake(8));
  EXPECT_EQ(friendOf.since(), 1704067200000);
  EXPECT_EQ(friendOf.nickname(), "Trin");
  ASSERT_NE(users.getUser(Snowflake(8)), nullptr);  // the embedded user is cached
  // Given the cache, toJSON writes the embedded user back out, so the round trip keeps the
  // username.
  const auto json = friendOf.toJSON(&users);
  EXPECT_EQ(json.at("user").at("username"), "trin");
  EXPECT_TRUE(RelationshipRecord::fromJson(json, context).equals(friendOf));

  const auto minimal = relationship(R"({"id": "9", "type": 2})");
  EXPECT_EQ(minimal.userId(), Snowflake(9));  // the user id falls back to the id
  EXPECT_FALSE(minimal.since());
  EXPECT_FALSE(minimal.nickname());
  // Without a cache, the minimal record still round-trips, since it has no user to embed.
  EXPECT_TRUE(RelationshipRecord::fromJson(minimal.toJSON(), context).equals(minimal));
}

TEST_F(RelationshipRecordTest, UpdatesAndRejectsMalformedPayloads) {
  const auto base = relationship(R"({"id": "8", "type": 3, "nickname": "T"})");
  // A null nickname clears it, but a null type keeps the old type 3.
  const auto accepted =
      base.withUpdates(boost::json::parse(R"({"type": 1, "nickname": null})"), context);
  EXPECT_EQ(accepted.type(), RelationshipTypes::FRIEND);
  EXPECT_FALSE(accepted.nickname());
  EXPECT_EQ(base.withUpdates(boost::json::parse(R"({"type": null})"), context).type(), 3);
  EXPECT_TRUE(base.withUpdates(boost::json::parse("{}"), context).equals(base));

  struct Case {
    const char* json;
    const char* member;
  };
  // Each payload pairs with the member its failure concerns: the required id or type, a numeric
  // since, or an embedded user with no username.
  const Case cases[] = {
      {R"({"type": 1})", "id"},
      {R"({"id": "8"})", "type"},
      {R"({"id": "8", "type": 1, "since": 5})", "since"},
      {R"({"id": "8", "type": 1, "user": {"id": "8"}})", "username"},
  };
  testing::expectRejected(cases, [&](const char* json) { relationship(json); });
}

}  // namespace
}  // namespace nerix
