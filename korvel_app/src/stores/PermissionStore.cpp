/*
 * Keeps the current user's permission sets per guild and per channel in maps that `can` and the
 * getters read, so a check never computes anything. Gateway handlers refill them from the user,
 * guild, member and channel stores. `rebuild` redoes everything, `recomputeGuild` redoes one guild
 * and its channels, and `handleChannelUpdate` redoes one channel. Each builds a `GuildBase`
 * through `makeBase` and derives channel sets through `channelSet`. Changed guilds get their
 * counter in `guildVersions_` raised through `bump` or `clearAll`, and every handler that alters
 * the maps ends with `changed`, which raises the global version and notifies subscribers.
 */
#include "stores/PermissionStore.hpp"

#include <vector>

#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/UserStore.hpp"
#include "utils/PermissionUtils.hpp"

namespace nerix {

namespace {

// One guild's shared part of the computation, with the member record it points into.
struct GuildBase {
  // Holding the shared pointer keeps the member record alive for as long as `base` may refer to
  // it; a null pointer here means the user has no member record in the guild.
  GuildMemberRecordPtr member;
  PermissionUtils::GuildPermissionBase base;
};

// `inputs.member` takes the raw pointer before `member` is moved into the result. Moving a shared
// pointer keeps the same object, so that raw pointer stays valid while the returned `GuildBase`
// lives.
GuildBase makeBase(const GuildRecord& guild, GuildMemberRecordPtr member, const UserRecord& me) {
  PermissionUtils::PermissionInputs inputs;
  inputs.userId = me.id();
  inputs.guild = &guild;
  inputs.member = member.get();
  inputs.currentUser = &me;
  PermissionUtils::GuildPermissionBase base(inputs);
  return GuildBase{std::move(member), base};
}

// A private channel, or a guild channel whose guild has no base (for example one whose guild was
// not among the loaded guilds in `rebuild`), gets 0.
Permissions::PermissionSet channelSet(const ChannelRecord& channel, const GuildBase* guild) {
  if (channel.isPrivate() || !guild) return 0;
  // A channel without overwrites answers like its guild.
  if (channel.permissionOverwrites().empty()) return guild->base.guildPermissions();
  // Only channels with overwrites pay for the per-channel computation.
  return guild->base.channelPermissions(channel);
}

}  // namespace

PermissionStore::PermissionStore(const UserStore& users, const GuildStore& guilds,
                                 const GuildMemberStore& members, const ChannelStore& channels)
    : users_(users), guilds_(guilds), members_(members), channels_(channels) {}

// The check reads the cached map only; a channel with no entry passes only a mask of 0.
bool PermissionStore::can(PermissionSet mask, const ChannelRecord& channel) const {
  return allows(getChannelPermissions(channel.id()), mask);
}

bool PermissionStore::can(PermissionSet mask, const GuildRecord& guild) const {
  return allows(getGuildPermissions(guild.id()), mask);
}

// With neither id set there is no set at all, so only a mask of 0 passes.
bool PermissionStore::can(PermissionSet mask, const Context& context) const {
  if (context.channelId) return allows(getChannelPermissions(*context.channelId), mask);
  if (context.guildId) return allows(getGuildPermissions(*context.guildId), mask);
  return allows(std::nullopt, mask);
}

// The owner check on the target comes first, so not even a full mask lets anyone manage the owner;
// only when `mask` is granted guild-wide are the two highest roles compared.
bool PermissionStore::canManageUser(PermissionSet mask, Snowflake userId, Snowflake guildId) const {
  const auto guild = guilds_.getGuild(guildId);
  const auto me = users_.currentUserId();
  if (!guild || !me || guild->isOwner(userId)) return false;
  if (!can(mask, *guild)) return false;
  const auto mine = PermissionUtils::getHighestRole(*guild, members_.getMember(guildId, *me).get());
  const auto theirs =
      PermissionUtils::getHighestRole(*guild, members_.getMember(guildId, userId).get());
  return PermissionUtils::isRoleHigher(*guild, *me, mine, theirs);
}

// A missing entry gives `nullopt`; nothing is computed on demand.
std::optional<PermissionStore::PermissionSet> PermissionStore::getChannelPermissions(
    Snowflake channelId) const {
  const auto found = channelPermissions_.find(channelId);
  if (found == channelPermissions_.end()) return std::nullopt;
  return found->second.permissions;
}

std::optional<PermissionStore::PermissionSet> PermissionStore::getGuildPermissions(
    Snowflake guildId) const {
  const auto found = guildPermissions_.find(guildId);
  if (found == guildPermissions_.end()) return std::nullopt;
  return found->second;
}

// Versions are only ever raised, never erased, so a view that saw version 3 can tell any later
// recompute or clear apart from it.
std::uint64_t PermissionStore::getGuildVersion(Snowflake guildId) const {
  const auto found = guildVersions_.find(guildId);
  return found == guildVersions_.end() ? 0 : found->second;
}

// The listener runs once before it is registered, so a change raised from inside that first call
// does not reach it.
ChangeNotifier::Subscription PermissionStore::subscribe(ChangeNotifier::Listener listener) {
  if (listener) listener();
  return changes_.subscribe(std::move(listener));
}

void PermissionStore::handleConnectionOpen() {
  rebuild();
}

void PermissionStore::handleConnectionClose() {
  // Nothing is recomputed here; the maps stay empty until the next open or resume rebuilds them.
  clearAll();
  changed();
}

void PermissionStore::handleResumed() {
  rebuild();
}

void PermissionStore::handleGuild(Snowflake guildId) {
  recomputeGuild(guildId);
}

void PermissionStore::handleGuildMemberUpdate(Snowflake guildId, Snowflake userId) {
  // With nobody signed in the optional id is empty, compares unequal and the event is ignored.
  if (users_.currentUserId() != userId) return;
  recomputeGuild(guildId);
}

void PermissionStore::handleUserUpdate(Snowflake userId) {
  if (users_.currentUserId() != userId) return;
  rebuild();
}

void PermissionStore::handleChannelUpdate(Snowflake channelId) {
  // The old entry and its old guild's version go first, so a channel that moved from guild A to
  // guild B bumps both A and B.
  if (const auto old = channelPermissions_.find(channelId); old != channelPermissions_.end()) {
    bump(old->second.guildId);
    channelPermissions_.erase(old);
  }
  const auto channel = channels_.getChannel(channelId);
  const auto me = users_.getCurrentUser();
  // With the channel gone from the store, or nobody signed in, the entry stays removed and only
  // `changed` runs.
  if (channel && me) {
    const auto guildId = channel->guildId();
    // Private channels and channels without a guild are stored with 0; `bump` with an empty guild
    // id does nothing.
    const auto guild = guildId && !channel->isPrivate() ? guilds_.getGuild(*guildId) : nullptr;
    Permissions::PermissionSet set = 0;
    if (guild) {
      const auto base = makeBase(*guild, members_.getMember(*guildId, me->id()), *me);
      set = channelSet(*channel, &base);
    }
    channelPermissions_.insert_or_assign(channelId, ChannelEntry{set, guildId});
    bump(guildId);
  }
  changed();
}

void PermissionStore::handleChannelDelete(Snowflake channelId, std::optional<Snowflake> guildId) {
  // A guild id given by the caller wins; otherwise the one stored with the entry is used, and with
  // neither no version changes.
  if (const auto old = channelPermissions_.find(channelId); old != channelPermissions_.end()) {
    if (!guildId) guildId = old->second.guildId;
    channelPermissions_.erase(old);
  }
  bump(guildId);
  changed();
}

void PermissionStore::handleGuildRole(Snowflake guildId) {
  recomputeGuild(guildId);
}

void PermissionStore::clear() {
  clearAll();
  changed();
}

// A guild's base is built once and reused for all its channels, instead of being rebuilt per
// channel.
void PermissionStore::rebuild() {
  clearAll();
  const auto me = users_.getCurrentUser();
  if (!me) {
    changed();
    return;
  }
  const auto guilds = guilds_.getGuilds();
  std::unordered_map<Snowflake, GuildBase> bases;
  bases.reserve(guilds.size());
  guildPermissions_.reserve(guilds.size());
  for (const auto& guild : guilds) {
    auto base = makeBase(*guild, members_.getMember(guild->id(), me->id()), *me);
    guildPermissions_.insert_or_assign(guild->id(), base.base.guildPermissions());
    bases.insert_or_assign(guild->id(), std::move(base));
    // Channels are not bumped one by one; their guild's version already moved here and in
    // `clearAll`.
    bump(guild->id());
  }
  const auto channels = channels_.channels();
  channelPermissions_.reserve(channels.size());
  for (const auto& channel : channels) {
    const auto guildId = channel->guildId();
    // Channels of guilds missing from `bases` get a null base and so a set of 0.
    const GuildBase* base = nullptr;
    if (guildId) {
      const auto found = bases.find(*guildId);
      if (found != bases.end()) base = &found->second;
    }
    channelPermissions_.insert_or_assign(channel->id(),
                                         ChannelEntry{channelSet(*channel, base), guildId});
  }
  changed();
}

// The guild and all its channel entries are erased first, so when the guild or the user is gone
// (GUILD_DELETE, for example) they stay dropped.
void PermissionStore::recomputeGuild(Snowflake guildId) {
  guildPermissions_.erase(guildId);
  std::erase_if(channelPermissions_,
                [guildId](const auto& entry) { return entry.second.guildId == guildId; });
  const auto me = users_.getCurrentUser();
  const auto guild = guilds_.getGuild(guildId);
  if (me && guild) {
    const auto base = makeBase(*guild, members_.getMember(guildId, me->id()), *me);
    guildPermissions_.insert_or_assign(guildId, base.base.guildPermissions());
    // Each channel is stored under this guild id, which lets the `erase_if` above find it again on
    // the next recompute.
    for (const auto& channel : channels_.getGuildChannels(guildId)) {
      channelPermissions_.insert_or_assign(channel->id(),
                                           ChannelEntry{channelSet(*channel, &base), guildId});
    }
  }
  bump(guildId);
  changed();
}

void PermissionStore::clearAll() {
  // Views keyed on a guild's version must notice that its sets went away.
  for (auto& [id, version] : guildVersions_) ++version;
  guildPermissions_.clear();
  channelPermissions_.clear();
}

// `operator[]` inserts 0 for a guild never seen, so its first bump yields 1 and `getGuildVersion`
// moves from 0 to 1.
void PermissionStore::bump(std::optional<Snowflake> guildId) {
  if (guildId) ++guildVersions_[*guildId];
}

void PermissionStore::changed() {
  // The global version rises before listeners run, so a listener reading `version()` sees the new
  // value.
  ++globalVersion_;
  changes_.notifyChanged();
}

}  // namespace nerix
