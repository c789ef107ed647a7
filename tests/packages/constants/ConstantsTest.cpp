/*
 * Pins the shared constant tables: each permission is one distinct bit with fixed aggregate masks,
 * permission sets are parsed strictly from decimal text, the channel-type and message-type
 * predicates are checked, and status strings are normalised.
 */
#include <gtest/gtest.h>

#include <set>

#include "constants/ChannelTypes.hpp"
#include "constants/MessageTypes.hpp"
#include "constants/Permissions.hpp"
#include "constants/StatusType.hpp"

namespace nerix {
namespace {

TEST(Permissions, TableHasThirtySixDistinctBitsAndTheDerivedSets) {
  std::set<std::uint64_t> bits;
  std::set<std::string_view> names;
  for (const auto& info : Permissions::PERMISSION_TABLE) {
    // x & (x - 1) clears the lowest set bit, so a zero result means at most one bit is set: 8 & 7
    // is 0, but 12 & 11 is 8.
    EXPECT_EQ(info.value & (info.value - 1), 0u) << info.name;  // exactly one bit
    bits.insert(info.value);
    names.insert(info.name);
  }
  // Both sets reaching 36 entries means no two entries share a bit or a name.
  EXPECT_EQ(bits.size(), 36u);
  EXPECT_EQ(names.size(), 36u);
  // The aggregate masks are compared to exact values, so any table edit that changes a mask makes
  // this test fail.
  EXPECT_EQ(Permissions::ALL_PERMISSIONS, 15772633886359551ull);
  EXPECT_EQ(Permissions::DEFAULT_PERMISSIONS, 8933636165185ull);
  EXPECT_EQ(Permissions::ELEVATED_PERMISSIONS, 1101390684222ull);
  EXPECT_EQ(Permissions::PERMISSION_TABLE[17].title, "Use @everyone/@here and @roles");
}

// The parser returns an empty optional for empty text, a sign, trailing whitespace, or a 20-digit
// value above the uint64 maximum of 18446744073709551615.
TEST(Permissions, ParsesWireTextStrictly) {
  EXPECT_EQ(Permissions::parsePermissionSet("15772633886359551"), Permissions::ALL_PERMISSIONS);
  EXPECT_EQ(Permissions::parsePermissionSet("0"), 0u);
  EXPECT_FALSE(Permissions::parsePermissionSet(""));
  EXPECT_FALSE(Permissions::parsePermissionSet("-8"));
  EXPECT_FALSE(Permissions::parsePermissionSet("8 "));
  EXPECT_FALSE(Permissions::parsePermissionSet("99999999999999999999"));
}

TEST(Constants, ChannelAndMessageTypeSets) {
  for (const int type : {ChannelTypes::GUILD_TEXT, ChannelTypes::DM, ChannelTypes::GROUP_DM,
                         ChannelTypes::DM_PERSONAL_NOTES}) {
    EXPECT_TRUE(ChannelTypes::isTextChannelType(type)) << type;
  }
  EXPECT_FALSE(ChannelTypes::isTextChannelType(ChannelTypes::GUILD_VOICE));
  EXPECT_FALSE(ChannelTypes::isPrivateChannelType(ChannelTypes::GUILD_TEXT));
  EXPECT_TRUE(ChannelTypes::isPrivateChannelType(ChannelTypes::DM_PERSONAL_NOTES));

  // A bare number such as 42, which matches no named constant, is not deletable.
  EXPECT_TRUE(MessageTypes::isDeletableMessageType(MessageTypes::USER_JOIN));
  EXPECT_FALSE(MessageTypes::isDeletableMessageType(MessageTypes::CALL));
  EXPECT_FALSE(MessageTypes::isDeletableMessageType(MessageTypes::CLIENT_SYSTEM));
  EXPECT_FALSE(MessageTypes::isDeletableMessageType(42));
  EXPECT_TRUE(MessageTypes::isUserMessageType(MessageTypes::CLIENT_SYSTEM));
  EXPECT_FALSE(MessageTypes::isUserMessageType(MessageTypes::USER_JOIN));
}

// Unrecognised statuses, including "away" and the empty string, normalise to "offline";
// "invisible" counts as offline-like, while "idle" does not.
TEST(Constants, StatusTypeNormalises) {
  EXPECT_EQ(StatusType::toStatusType("dnd"), "dnd");
  EXPECT_EQ(StatusType::toStatusType("away"), "offline");
  EXPECT_EQ(StatusType::toStatusType(""), "offline");
  EXPECT_TRUE(StatusType::isOfflineLike("invisible"));
  EXPECT_FALSE(StatusType::isOfflineLike("idle"));
}

}  // namespace
}  // namespace nerix
