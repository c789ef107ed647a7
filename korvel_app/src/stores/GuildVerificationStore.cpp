/*
 * Decides, for each stored guild, whether the current user may take part, by reading the user,
 * guild and member stores and the scheduler's clock, and keeps the result in a map keyed by guild
 * id. Gateway handlers call recompute for one guild, or recomputeAll for every id the guild store
 * lists, and then notify listeners once. A refusal with time left also holds a scheduler timer in
 * a second map. When that timer fires, the guild is computed again and listeners are notified.
 * Both maps are erased together on delete, clear and full recompute, so a timer entry never
 * outlives its status entry.
 */
#include "stores/GuildVerificationStore.hpp"

#include "constants/GuildEnumerations.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace {

// Only the time-limited reasons pass `timeRemaining`; every other refusal leaves it empty.
GuildVerificationStatus refused(std::string_view reason,
                                std::optional<std::int64_t> timeRemaining = std::nullopt) {
  return GuildVerificationStatus{false, reason, timeRemaining};
}

// A user without private fields, or with `verified` unset, counts as unverified.
bool isVerified(const UserRecord& user) {
  const auto* fields = user.privateFields();
  return fields && fields->verified.hasValue() && fields->verified.value();
}

// An empty phone string counts the same as no phone.
bool hasPhone(const UserRecord& user) {
  const auto* fields = user.privateFields();
  return fields && fields->phone.hasValue() && !fields->phone.value().empty();
}

}  // namespace

GuildVerificationStore::GuildVerificationStore(const UserStore& users, const GuildStore& guilds,
                                               const GuildMemberStore& members,
                                               Scheduler& scheduler)
    : users_(users), guilds_(guilds), members_(members), scheduler_(scheduler) {}

// A guild with no computed status reads as accessible, so a guild that is not yet computed or was
// deleted never blocks.
bool GuildVerificationStore::canAccessGuild(Snowflake guildId) const {
  const auto found = verificationStatus_.find(guildId);
  return found == verificationStatus_.end() || found->second.canAccess;
}

std::optional<GuildVerificationStatus> GuildVerificationStore::getVerificationStatus(
    Snowflake guildId) const {
  const auto found = verificationStatus_.find(guildId);
  if (found == verificationStatus_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::string_view> GuildVerificationStore::getFailureReason(Snowflake guildId) const {
  const auto status = getVerificationStatus(guildId);
  return status ? status->reason : std::nullopt;
}

std::optional<std::int64_t> GuildVerificationStore::getTimeRemaining(Snowflake guildId) const {
  const auto status = getVerificationStatus(guildId);
  return status ? status->timeRemaining : std::nullopt;
}

std::optional<GuildVerificationStatus> GuildVerificationStore::computeVerificationStatus(
    Snowflake guildId) const {
  namespace Reasons = GuildVerificationReasons;
  namespace Levels = GuildVerificationLevels;
  // An unknown guild yields nullopt, which makes recompute drop any stored status and timer for
  // it.
  const auto guild = guilds_.getGuild(guildId);
  if (!guild) return std::nullopt;
  const auto me = users_.getCurrentUser();
  if (!me) return refused(Reasons::UNCLAIMED_ACCOUNT);
  const std::int64_t now = scheduler_.nowMs();
  const auto member = members_.getMember(guildId, me->id());
  if (member) {
    const auto until = member->communicationDisabledUntil();
    // Checked before the owner and level checks, so a timeout refuses even an owner. For example,
    // with until = now + 90000 the refusal carries 90000 ms.
    if (until && *until > now) return refused(Reasons::TIMED_OUT, *until - now);
  }
  // A guild-wide switch-off of sending also comes before the owner bypass.
  if ((guild->disabledOperations() & GuildOperations::SEND_MESSAGE) != 0) {
    return refused(Reasons::SEND_MESSAGE_DISABLED);
  }
  if (guild->isOwner(me->id())) return GuildVerificationStatus{};
  const int level = guild->verificationLevel();
  // A level of NONE, or holding any role, skips every later check.
  if (level == Levels::NONE || (member && !member->roles().empty())) {
    return GuildVerificationStatus{};
  }
  if (!me->isClaimed()) return refused(Reasons::UNCLAIMED_ACCOUNT);
  // The levels are cumulative: each `>=` test adds a requirement on top of those of the lower
  // levels.
  if (level >= Levels::LOW && !isVerified(*me)) return refused(Reasons::UNVERIFIED_EMAIL);
  const std::int64_t accountAge = now - me->createdAt();
  // For an account created 120000 ms ago, this refuses with 300000 - 120000 = 180000 ms remaining.
  if (level >= Levels::MEDIUM && accountAge < MIN_ACCOUNT_AGE_MS) {
    return refused(Reasons::ACCOUNT_TOO_NEW, MIN_ACCOUNT_AGE_MS - accountAge);
  }
  // The membership age is only checked when a member record with a join time exists; without one
  // this step is skipped.
  if (level >= Levels::HIGH && member && member->joinedAt()) {
    const std::int64_t membershipAge = now - *member->joinedAt();
    if (membershipAge < MIN_MEMBERSHIP_AGE_MS) {
      return refused(Reasons::NOT_MEMBER_LONG_ENOUGH, MIN_MEMBERSHIP_AGE_MS - membershipAge);
    }
  }
  if (level >= Levels::VERY_HIGH && !hasPhone(*me)) return refused(Reasons::NO_PHONE_NUMBER);
  return GuildVerificationStatus{};
}

// Both READY and a user change can alter every guild's result, so all guilds are recomputed.
void GuildVerificationStore::handleConnectionOpen() {
  recomputeAll();
}

void GuildVerificationStore::handleUserUpdate() {
  recomputeAll();
}

void GuildVerificationStore::handleGuildCreate(Snowflake guildId) {
  recompute(guildId);
  changes_.notifyChanged();
}

void GuildVerificationStore::handleGuildUpdate(Snowflake guildId) {
  recompute(guildId);
  changes_.notifyChanged();
}

// Updates to other members are ignored, because only the current user's membership enters the
// computation.
void GuildVerificationStore::handleGuildMemberUpdate(Snowflake guildId, Snowflake userId) {
  if (users_.currentUserId() != userId) return;
  recompute(guildId);
  changes_.notifyChanged();
}

void GuildVerificationStore::handleGuildDelete(Snowflake guildId) {
  verificationStatus_.erase(guildId);
  timers_.erase(guildId);
  changes_.notifyChanged();
}

void GuildVerificationStore::clear() {
  verificationStatus_.clear();
  timers_.clear();
  changes_.notifyChanged();
}

void GuildVerificationStore::recomputeAll() {
  // Clearing first drops statuses and timers of guilds the guild store no longer lists.
  verificationStatus_.clear();
  timers_.clear();
  for (const auto& guildId : guilds_.getGuildIds()) recompute(guildId);
  changes_.notifyChanged();
}

void GuildVerificationStore::recompute(Snowflake guildId) {
  auto status = computeVerificationStatus(guildId);
  if (!status) {
    verificationStatus_.erase(guildId);
    timers_.erase(guildId);
    return;
  }
  // A timer is set only for a positive wait. insert_or_assign replaces any earlier handle of this
  // guild.
  if (status->timeRemaining && *status->timeRemaining > 0) {
    // When the wait ends the guild is looked at again, which normally grants access.
    timers_.insert_or_assign(guildId, scheduler_.schedule(*status->timeRemaining, [this, guildId] {
      recompute(guildId);
      changes_.notifyChanged();
    }));
  } else {
    // With no wait left, the previous timer of the guild is erased so it cannot fire a stale
    // recompute.
    timers_.erase(guildId);
  }
  verificationStatus_.insert_or_assign(guildId, *status);
}

}  // namespace nerix
