#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "constants/Permissions.hpp"
#include "lib/ChangeNotifier.hpp"
#include "records/ChannelRecord.hpp"
#include "records/GuildRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class ChannelStore;
class GuildMemberStore;
class GuildStore;
class UserStore;

// The current user's permission sets in every guild and channel, computed ahead so that views
// can ask synchronously. Private channels hold 0: callers treat them separately.
class PermissionStore {
 public:
  using PermissionSet = Permissions::PermissionSet;

  // What `can` looks at: a channel id wins over a guild id given with it.
  struct Context {
    std::optional<Snowflake> channelId;
    std::optional<Snowflake> guildId;
  };

  PermissionStore(const UserStore& users, const GuildStore& guilds, const GuildMemberStore& members,
                  const ChannelStore& channels);

  // (set AND mask) == mask, with a missing set counting as 0.
  bool can(PermissionSet mask, const ChannelRecord& channel) const;
  bool can(PermissionSet mask, const GuildRecord& guild) const;
  bool can(PermissionSet mask, const Context& context) const;
  // False when the target owns the guild, nobody is signed in or `mask` is not granted in the
  // guild; otherwise whether the current user's highest role ranks above the target's.
  bool canManageUser(PermissionSet mask, Snowflake userId, Snowflake guildId) const;

  std::optional<PermissionSet> getChannelPermissions(Snowflake channelId) const;
  std::optional<PermissionSet> getGuildPermissions(Snowflake guildId) const;
  // Bumped whenever something of the guild was recomputed; 0 for a guild never computed.
  std::uint64_t getGuildVersion(Snowflake guildId) const;
  // Bumped on every change.
  std::uint64_t version() const { return globalVersion_; }

  // Calls `listener` at once and after every change.
  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener);

  // READY: everything recomputed from the stores.
  void handleConnectionOpen();
  // The gateway closed: every check answers false until the session is back.
  void handleConnectionClose();
  // A resumed session keeps the entity stores as they were, so their sets are recomputed.
  void handleResumed();
  // GUILD_CREATE, GUILD_UPDATE and GUILD_DELETE: the guild and its channels recomputed (or
  // dropped with the guild).
  void handleGuild(Snowflake guildId);
  // Recomputes the guild when the member is the current user.
  void handleGuildMemberUpdate(Snowflake guildId, Snowflake userId);
  // Recomputes everything when the user is the current user (two-factor state may differ).
  void handleUserUpdate(Snowflake userId);
  // CHANNEL_CREATE and CHANNEL_UPDATE: that channel recomputed, or dropped when unknown.
  void handleChannelUpdate(Snowflake channelId);
  void handleChannelDelete(Snowflake channelId, std::optional<Snowflake> guildId);
  // Every role event: the guild and its channels recomputed.
  void handleGuildRole(Snowflake guildId);
  // Signed out: empty.
  void clear();

 private:
  struct ChannelEntry {
    PermissionSet permissions = 0;
    std::optional<Snowflake> guildId;
  };

  void rebuild();
  void recomputeGuild(Snowflake guildId);
  void clearAll();
  void bump(std::optional<Snowflake> guildId);
  void changed();
  bool allows(std::optional<PermissionSet> set, PermissionSet mask) const {
    return ((set ? *set : 0) & mask) == mask;
  }

  const UserStore& users_;
  const GuildStore& guilds_;
  const GuildMemberStore& members_;
  const ChannelStore& channels_;
  std::unordered_map<Snowflake, PermissionSet> guildPermissions_;
  std::unordered_map<Snowflake, ChannelEntry> channelPermissions_;
  std::unordered_map<Snowflake, std::uint64_t> guildVersions_;
  std::uint64_t globalVersion_ = 0;
  ChangeNotifier changes_;
};

}  // namespace nerix
