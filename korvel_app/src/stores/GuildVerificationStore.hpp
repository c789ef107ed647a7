#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "lib/ChangeNotifier.hpp"
#include "lib/Scheduler.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class GuildMemberStore;
class GuildStore;
class UserStore;

// Why the current user may not take part in a guild yet.
namespace GuildVerificationReasons {
inline constexpr std::string_view UNCLAIMED_ACCOUNT = "UNCLAIMED_ACCOUNT";
inline constexpr std::string_view UNVERIFIED_EMAIL = "UNVERIFIED_EMAIL";
inline constexpr std::string_view ACCOUNT_TOO_NEW = "ACCOUNT_TOO_NEW";
inline constexpr std::string_view NOT_MEMBER_LONG_ENOUGH = "NOT_MEMBER_LONG_ENOUGH";
inline constexpr std::string_view NO_PHONE_NUMBER = "NO_PHONE_NUMBER";
inline constexpr std::string_view SEND_MESSAGE_DISABLED = "SEND_MESSAGE_DISABLED";
inline constexpr std::string_view TIMED_OUT = "TIMED_OUT";
}  // namespace GuildVerificationReasons

struct GuildVerificationStatus {
  bool canAccess = true;
  // One of GuildVerificationReasons when access is refused.
  std::optional<std::string_view> reason;
  // Milliseconds until a time-limited reason ends, as of the computation.
  std::optional<std::int64_t> timeRemaining;
  bool operator==(const GuildVerificationStatus&) const = default;
};

// The guild access barrier of the current user: verification level, timeout and operations the
// guild switched off. A time-limited refusal is recomputed on the scheduler when it runs out.
class GuildVerificationStore {
 public:
  static constexpr std::int64_t MIN_ACCOUNT_AGE_MS = 300000;
  static constexpr std::int64_t MIN_MEMBERSHIP_AGE_MS = 600000;

  GuildVerificationStore(const UserStore& users, const GuildStore& guilds,
                         const GuildMemberStore& members, Scheduler& scheduler);
  GuildVerificationStore(const GuildVerificationStore&) = delete;
  GuildVerificationStore& operator=(const GuildVerificationStore&) = delete;

  // True when no status is known for the guild.
  bool canAccessGuild(Snowflake guildId) const;
  std::optional<GuildVerificationStatus> getVerificationStatus(Snowflake guildId) const;
  std::optional<std::string_view> getFailureReason(Snowflake guildId) const;
  std::optional<std::int64_t> getTimeRemaining(Snowflake guildId) const;
  // The status the stores give now; nullopt for a guild that is not stored.
  std::optional<GuildVerificationStatus> computeVerificationStatus(Snowflake guildId) const;
  // Guilds waiting for a time-limited reason to end.
  std::size_t pendingTimerCount() const { return timers_.size(); }

  // READY and USER_UPDATE: every stored guild.
  void handleConnectionOpen();
  void handleUserUpdate();
  void handleGuildCreate(Snowflake guildId);
  void handleGuildUpdate(Snowflake guildId);
  // Only the current user's own membership changes the barrier.
  void handleGuildMemberUpdate(Snowflake guildId, Snowflake userId);
  void handleGuildDelete(Snowflake guildId);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void recomputeAll();
  // Replaces the guild's status and its timer; no notification.
  void recompute(Snowflake guildId);

  const UserStore& users_;
  const GuildStore& guilds_;
  const GuildMemberStore& members_;
  Scheduler& scheduler_;
  std::unordered_map<Snowflake, GuildVerificationStatus> verificationStatus_;
  std::unordered_map<Snowflake, TimerHandle> timers_;
  ChangeNotifier changes_;
};

}  // namespace nerix
