/*
 * Tests the guild verification gate in a PermissionWorld whose scheduler is a manual virtual
 * clock. The parameterised suite builds one user, guild and optional membership per Barrier row,
 * then checks the status together with its accessors. It also checks that a pending timer exists
 * exactly when a remaining time is reported. The rows fix the precedence: a timeout refuses even
 * the owner, then disabled sending, then owner or any role passes, then e-mail, account age,
 * membership age and phone by level. The timer tests advance the clock to show re-evaluation when
 * a wait ends, replacement or cancellation on updates, and removal with the guild.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "PermissionWorld.hpp"
#include "constants/GuildEnumerations.hpp"

namespace nerix {
namespace {

namespace Reasons = GuildVerificationReasons;
using test::guildJson;
using test::memberJson;
using test::roleJson;
using test::sf;

// One minute in milliseconds; every age and remaining time in these tests is in milliseconds.
constexpr std::int64_t MINUTE = 60000;

// The current user, the guild and the membership of one case; ages are counted back from now.
struct Barrier {
  // Used as the test name, both by PrintTo and by the instantiation's name generator, so it must
  // stay a valid gtest identifier.
  std::string name;
  int level = GuildVerificationLevels::NONE;
  bool owner = false;
  // When true the user gets an e-mail address; unset, the account counts as unclaimed.
  bool claimed = true;
  bool verified = true;
  bool phone = false;
  // One year by default, so account age only refuses when a row lowers it.
  std::int64_t accountAgeMs = 365 * 24 * 60 * MINUTE;
  // False means no member record is added at all, so the join time is unknown.
  bool member = true;
  bool memberHasRole = false;
  std::int64_t membershipAgeMs = 30 * MINUTE;
  // Relative to now: positive means the timeout is still running, negative means it has already
  // ended.
  std::optional<std::int64_t> timeoutEndsInMs;
  // Bit mask of GuildOperations values.
  int disabledOperations = 0;
  GuildVerificationStatus expected;
};

void PrintTo(const Barrier& barrier, std::ostream* os) {
  *os << barrier.name;
}

GuildVerificationStatus refused(std::string_view reason,
                                std::optional<std::int64_t> remaining = std::nullopt) {
  return GuildVerificationStatus{false, reason, remaining};
}

// Starts from the defaults, sets the expectation, then lets `tweak` change only what the case is
// about.
Barrier barrier(std::string name, GuildVerificationStatus expected,
                const std::function<void(Barrier&)>& tweak) {
  Barrier b;
  b.name = std::move(name);
  b.expected = expected;
  tweak(b);
  return b;
}

// A default-constructed status is what these tests expect for granted access, with no reason and
// no remaining time.
const GuildVerificationStatus ACCESS{};

std::vector<Barrier> barriers() {
  using L = std::function<void(Barrier&)>;
  return {
      barrier("LevelNoneLetsAnyoneIn", ACCESS, L([](Barrier& b) {
                b.claimed = false;
                b.verified = false;
                b.accountAgeMs = MINUTE;
              })),
      barrier("TimeoutComesFirstEvenForTheOwner", refused(Reasons::TIMED_OUT, 2 * MINUTE),
              L([](Barrier& b) {
                b.owner = true;
                b.timeoutEndsInMs = 2 * MINUTE;
                b.disabledOperations = GuildOperations::SEND_MESSAGE;
              })),
      barrier("AnEndedTimeoutCountsForNothing", ACCESS,
              L([](Barrier& b) { b.timeoutEndsInMs = -MINUTE; })),
      barrier("SendingSwitchedOffForTheGuild", refused(Reasons::SEND_MESSAGE_DISABLED),
              L([](Barrier& b) {
                b.owner = true;
                b.disabledOperations = GuildOperations::SEND_MESSAGE | GuildOperations::REACTIONS;
              })),
      barrier("OwnerPassesEveryLevel", ACCESS, L([](Barrier& b) {
                b.level = GuildVerificationLevels::VERY_HIGH;
                b.owner = true;
                b.verified = false;
              })),
      barrier("AnyRolePassesEveryLevel", ACCESS, L([](Barrier& b) {
                b.level = GuildVerificationLevels::VERY_HIGH;
                b.memberHasRole = true;
                b.membershipAgeMs = MINUTE;
              })),
      barrier("UnclaimedAccount", refused(Reasons::UNCLAIMED_ACCOUNT), L([](Barrier& b) {
                b.level = GuildVerificationLevels::LOW;
                b.claimed = false;
              })),
      barrier("UnverifiedEmail", refused(Reasons::UNVERIFIED_EMAIL), L([](Barrier& b) {
                b.level = GuildVerificationLevels::LOW;
                b.verified = false;
              })),
      barrier("AccountTooNew", refused(Reasons::ACCOUNT_TOO_NEW, 3 * MINUTE), L([](Barrier& b) {
                b.level = GuildVerificationLevels::MEDIUM;
                b.accountAgeMs = 2 * MINUTE;
              })),
      barrier("YoungAccountPassesALowLevel", ACCESS, L([](Barrier& b) {
                b.level = GuildVerificationLevels::LOW;
                b.accountAgeMs = 2 * MINUTE;
              })),
      barrier("NotMemberLongEnough", refused(Reasons::NOT_MEMBER_LONG_ENOUGH, 6 * MINUTE),
              L([](Barrier& b) {
                b.level = GuildVerificationLevels::HIGH;
                b.membershipAgeMs = 4 * MINUTE;
              })),
      barrier("UnknownMembershipSkipsTheJoinTime", ACCESS, L([](Barrier& b) {
                b.level = GuildVerificationLevels::HIGH;
                b.member = false;
              })),
      barrier("NoPhoneNumber", refused(Reasons::NO_PHONE_NUMBER),
              L([](Barrier& b) { b.level = GuildVerificationLevels::VERY_HIGH; })),
      barrier("PhoneNumberPassesTheHighestLevel", ACCESS, L([](Barrier& b) {
                b.level = GuildVerificationLevels::VERY_HIGH;
                b.phone = true;
              })),
  };
}

class GuildBarrierTest : public ::testing::TestWithParam<Barrier> {};

TEST_P(GuildBarrierTest, DecidesByTheFirstMatchingLine) {
  const Barrier& b = GetParam();
  test::PermissionWorld world;
  const std::int64_t now = world.scheduler.nowMs();
  // The user id is built from now minus the account age, so the account-age check reads that age
  // back from the id.
  const std::string me = test::idCreatedAt(now - b.accountAgeMs);
  auto user = test::userJson(me, "me");
  if (b.claimed) user["email"] = "me@nerix.test";
  user["verified"] = b.verified;
  if (b.phone) user["phone"] = "+15550100";
  world.signIn(user);
  // Ownership goes to the current user only when the row asks for it; role "201" is the one
  // `memberHasRole` hands out.
  auto guild = guildJson("100", b.owner ? me : "9", {roleJson("100", 0), roleJson("201", 0, 1)});
  guild["verification_level"] = b.level;
  guild["disabled_operations"] = b.disabledOperations;
  world.addGuild(guild);
  if (b.member) {
    boost::json::array roles;
    if (b.memberHasRole) roles.push_back(boost::json::value("201"));
    std::optional<std::int64_t> timeout;
    // Converted from the row's relative offset to an absolute end time on the virtual clock.
    if (b.timeoutEndsInMs) timeout = now + *b.timeoutEndsInMs;
    world.addMember("100", memberJson(me, roles, now - b.membershipAgeMs, timeout));
  }

  // Opening the connection computes the status for every stored guild.
  world.verification.handleConnectionOpen();
  EXPECT_EQ(world.verification.getVerificationStatus(sf("100")), b.expected);
  EXPECT_EQ(world.verification.canAccessGuild(sf("100")), b.expected.canAccess);
  EXPECT_EQ(world.verification.getFailureReason(sf("100")), b.expected.reason);
  EXPECT_EQ(world.verification.getTimeRemaining(sf("100")), b.expected.timeRemaining);
  // A timer is expected only for refusals that carry a remaining time.
  EXPECT_EQ(world.verification.pendingTimerCount(), b.expected.timeRemaining ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Barriers, GuildBarrierTest, ::testing::ValuesIn(barriers()),
                         [](const auto& param) { return param.param.name; });

// A verified account older than five minutes in guild 100 (HIGH level), joined 4 minutes ago.
class GuildVerificationTimerTest : public ::testing::Test {
 protected:
  GuildVerificationTimerTest() {
    const std::int64_t now = world.scheduler.nowMs();
    world.signIn(test::meJson(me));
    auto guild = guildJson("100", "9", {roleJson("100", 0), roleJson("201", 0, 1)});
    guild["verification_level"] = GuildVerificationLevels::HIGH;
    world.addGuild(guild);
    world.addMember("100", memberJson(me, {}, now - 4 * MINUTE));
  }

  const std::string me = test::idCreatedAt(1'600'000'000'000);
  test::PermissionWorld world;
};

// HIGH needs 10 minutes of membership and the member joined 4 minutes ago, so 360000 ms (6
// minutes) remain.
TEST_F(GuildVerificationTimerTest, AccessIsGrantedWhenTheWaitEnds) {
  int changes = 0;
  const auto subscription = world.verification.subscribe([&] { ++changes; });
  world.verification.handleConnectionOpen();
  EXPECT_EQ(world.verification.getVerificationStatus(sf("100")),
            refused(Reasons::NOT_MEMBER_LONG_ENOUGH, 360000));
  EXPECT_EQ(world.verification.pendingTimerCount(), 1u);

  // One millisecond short of the wait still refuses. The last millisecond fires the timer, which
  // grants access, removes the timer and notifies subscribers.
  world.scheduler.advanceBy(360000 - 1);
  EXPECT_FALSE(world.verification.canAccessGuild(sf("100")));
  const int before = changes;
  world.scheduler.advanceBy(1);
  EXPECT_TRUE(world.verification.canAccessGuild(sf("100")));
  EXPECT_EQ(world.verification.getVerificationStatus(sf("100")), ACCESS);
  EXPECT_EQ(world.verification.pendingTimerCount(), 0u);
  EXPECT_GT(changes, before);
}

TEST_F(GuildVerificationTimerTest, ARoleGrantsAccessAtOnceAndStopsTheTimer) {
  // A guild create also computes the status and schedules the membership timer.
  world.verification.handleGuildCreate(sf("100"));
  EXPECT_FALSE(world.verification.canAccessGuild(sf("100")));
  // Another member's update leaves the barrier alone.
  world.verification.handleGuildMemberUpdate(sf("100"), sf("2"));
  EXPECT_EQ(world.verification.pendingTimerCount(), 1u);
  // Gaining role "201" is seen only after an update for the current user; the role then grants
  // access and the timer is cancelled.
  world.addMember("100", memberJson(me, {"201"}, world.scheduler.nowMs() - 4 * MINUTE));
  world.verification.handleGuildMemberUpdate(sf("100"), sf(me));
  EXPECT_TRUE(world.verification.canAccessGuild(sf("100")));
  EXPECT_EQ(world.verification.pendingTimerCount(), 0u);
}

// Account age is checked before membership age. The 4-minute-old account first reports 5 − 4 = 1
// minute. When that timer fires the account passes and the 1-minute membership, now 2 minutes old,
// reports 10 − 2 = 8 minutes. After those 8 minutes the scheduler is empty, so the first timer was
// replaced, not stacked.
TEST_F(GuildVerificationTimerTest, EachRecomputationReplacesTheTimer) {
  // The account itself is new too: first the account age, then the membership age.
  test::PermissionWorld fresh;
  const std::int64_t now = fresh.scheduler.nowMs();
  const std::string newcomer = test::idCreatedAt(now - 4 * MINUTE);
  fresh.signIn(test::meJson(newcomer));
  auto guild = guildJson("100", "9", {roleJson("100", 0)});
  guild["verification_level"] = GuildVerificationLevels::HIGH;
  fresh.addGuild(guild);
  fresh.addMember("100", memberJson(newcomer, {}, now - MINUTE));
  fresh.verification.handleConnectionOpen();
  EXPECT_EQ(fresh.verification.getVerificationStatus(sf("100")),
            refused(Reasons::ACCOUNT_TOO_NEW, MINUTE));

  fresh.scheduler.advanceBy(MINUTE);
  EXPECT_EQ(fresh.verification.getVerificationStatus(sf("100")),
            refused(Reasons::NOT_MEMBER_LONG_ENOUGH, 8 * MINUTE));
  EXPECT_EQ(fresh.verification.pendingTimerCount(), 1u);
  fresh.scheduler.advanceBy(8 * MINUTE);
  EXPECT_TRUE(fresh.verification.canAccessGuild(sf("100")));
  EXPECT_EQ(fresh.scheduler.pendingCount(), 0u);
}

TEST_F(GuildVerificationTimerTest, ATimeoutEndsOnTheVirtualClock) {
  // The member holds a role, yet the 5-minute timeout still refuses until the virtual clock passes
  // its end.
  world.addMember("100", memberJson(me, {"201"}, 0, world.scheduler.nowMs() + 5 * MINUTE));
  world.verification.handleGuildMemberUpdate(sf("100"), sf(me));
  EXPECT_EQ(world.verification.getFailureReason(sf("100")), Reasons::TIMED_OUT);
  world.scheduler.advanceBy(5 * MINUTE);
  EXPECT_TRUE(world.verification.canAccessGuild(sf("100")));
}

TEST_F(GuildVerificationTimerTest, TheStatusGoesWithTheGuild) {
  // The guild store drops the guild before the verification store hears of it. Afterwards there is
  // no status, and a guild with no status reports access with nothing scheduled.
  world.verification.handleConnectionOpen();
  world.guilds.handleGuildDelete(sf("100"), false);
  world.verification.handleGuildDelete(sf("100"));
  EXPECT_FALSE(world.verification.getVerificationStatus(sf("100")));
  EXPECT_TRUE(world.verification.canAccessGuild(sf("100")));
  EXPECT_EQ(world.verification.pendingTimerCount(), 0u);
  EXPECT_EQ(world.scheduler.pendingCount(), 0u);
  // A guild no longer stored gets no status either.
  world.verification.handleGuildUpdate(sf("100"));
  EXPECT_FALSE(world.verification.getVerificationStatus(sf("100")));
}

TEST_F(GuildVerificationTimerTest, UserUpdatesRecomputeEveryGuild) {
  // The users store is updated first, since the verification store recomputes from it on
  // `handleUserUpdate`.
  world.verification.handleConnectionOpen();
  // The user's e-mail is no longer verified: still refused, now for the e-mail.
  world.users.handleUserUpdate(boost::json::object{{"id", me}, {"verified", false}});
  world.verification.handleUserUpdate();
  // The e-mail refusal has no remaining time, so recomputing also cancels the membership timer.
  EXPECT_EQ(world.verification.getVerificationStatus(sf("100")),
            refused(Reasons::UNVERIFIED_EMAIL));
  EXPECT_EQ(world.verification.pendingTimerCount(), 0u);
}

// With nobody signed in, the status is an unclaimed-account refusal. `clear()` drops all statuses,
// after which access is reported again.
TEST(GuildVerificationSignedOutTest, NobodySignedInIsAnUnclaimedAccount) {
  test::PermissionWorld world;
  world.addGuild(guildJson("100", "9", {}));
  world.verification.handleConnectionOpen();
  EXPECT_EQ(world.verification.getFailureReason(sf("100")), Reasons::UNCLAIMED_ACCOUNT);
  world.verification.clear();
  EXPECT_TRUE(world.verification.canAccessGuild(sf("100")));
}

}  // namespace
}  // namespace nerix
