// The current user's permission cache over a large account: 200 guilds of 100 channels each, 40
// roles per guild, 10 overwrites per channel, and the user a member of every guild with 4 roles.
#include <benchmark/benchmark.h>

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <memory>
#include <string>

#include "constants/ChannelTypes.hpp"
#include "constants/Permissions.hpp"
#include "lib/InstanceDomain.hpp"
#include "lib/ManualScheduler.hpp"
#include "lib/Navigator.hpp"
#include "stores/ChannelDisplayNameStore.hpp"
#include "stores/ChannelStore.hpp"
#include "stores/GuildMemberStore.hpp"
#include "stores/GuildStore.hpp"
#include "stores/PermissionStore.hpp"
#include "stores/RelationshipStore.hpp"
#include "stores/SelectedGuildStore.hpp"
#include "stores/UserStore.hpp"
#include "stores/gateway/GuildMemberRequests.hpp"

namespace {

using namespace nerix;

// The account totals 200 × 100 = 20,000 channels and 200 × 40 = 8,000 roles.
constexpr int GUILDS = 200;
constexpr int CHANNELS_PER_GUILD = 100;
constexpr int ROLES_PER_GUILD = 40;
constexpr int OVERWRITES_PER_CHANNEL = 10;
constexpr int MY_ROLES = 4;
// The user's id lies below every guild id (guild ids start at 100,000,000,000,000,000), so it
// never collides with a guild, role or channel id.
constexpr std::uint64_t ME = 80'000'000'000'000'000ull;

// Guilds are 1,000,000 apart, so a guild's roles (guild id + 1 to + 39) and channels (guild id +
// 100,000 to + 100,099) stay inside its block. For g = 2 and channel 7, the channel id is
// 100,000,000,002,100,007.
std::uint64_t guildId(int g) {
  return 100'000'000'000'000'000ull + static_cast<std::uint64_t>(g) * 1'000'000;
}
std::uint64_t roleId(int g, int r) {
  return guildId(g) + 1 + static_cast<std::uint64_t>(r);
}
std::uint64_t channelId(int g, int c) {
  return guildId(g) + 100'000 + static_cast<std::uint64_t>(c);
}
// A spread of permission bits that differs from role to role.
Permissions::PermissionSet bitsFor(std::uint64_t seed) {
  // Multiplying by a fixed odd constant, wrapping modulo 2^64, scatters the seed's bits. The mask
  // keeps only defined permission bits and clears ADMINISTRATOR, so no role has it.
  return (seed * 0x9E3779B97F4A7C15ull) & Permissions::ALL_PERMISSIONS &
         ~Permissions::ADMINISTRATOR;
}

boost::json::object user(std::uint64_t id) {
  return boost::json::object{{"id", std::to_string(id)}, {"username", "user" + std::to_string(id)},
                             {"discriminator", "0001"},  {"global_name", nullptr},
                             {"avatar", nullptr},        {"mfa_enabled", true}};
}

// Nowhere to go and nobody to ask: the benchmark measures the stores alone.
class StillNavigator final : public nerix::Navigator {
 public:
  std::string currentPath() const override { return "/channels/@me"; }
  void navigate(std::string) override {}
};
class NoMemberRequests final : public nerix::GuildMemberRequests {
 public:
  void requestGuildMembers(const nerix::GuildMemberRequest&) override {}
};
const nerix::FixedInstanceDomain LOCAL_INSTANCE("localhost");

// The stores after READY of the large account.
struct LargeAccount {
  LargeAccount() {
    users.handleConnectionOpen(user(ME));
    boost::json::array channelList;
    for (int g = 0; g < GUILDS; ++g) {
      boost::json::array roles;
      // The @everyone role reuses the guild's own id at position 0; the loop adds 39 more at
      // positions 1 to 39, 40 in all.
      roles.push_back(boost::json::object{{"id", std::to_string(guildId(g))},
                                          {"name", "@everyone"},
                                          {"position", 0},
                                          {"permissions", std::to_string(bitsFor(guildId(g)))}});
      for (int r = 0; r < ROLES_PER_GUILD - 1; ++r) {
        roles.push_back(
            boost::json::object{{"id", std::to_string(roleId(g, r))},
                                {"name", "role"},
                                {"position", r + 1},
                                {"permissions", std::to_string(bitsFor(roleId(g, r)))}});
      }
      const std::string id = std::to_string(guildId(g));
      // Owner "1" is never the user, and mfa_level alternates between 0 and 1 by guild parity.
      guilds.handleGuildCreate(boost::json::object{{"id", id},
                                                   {"name", "guild " + id},
                                                   {"owner_id", "1"},
                                                   {"mfa_level", g % 2},
                                                   {"roles", std::move(roles)}});
      boost::json::array myRoles;
      // The user holds role indexes 0, 7, 14 and 21 (r × 7).
      for (int r = 0; r < MY_ROLES; ++r) myRoles.emplace_back(std::to_string(roleId(g, r * 7)));
      // Each guild's member list contains only the user.
      members.handleGuildCreate(
          Snowflake(guildId(g)),
          boost::json::array{boost::json::object{{"user", user(ME)},
                                                 {"roles", std::move(myRoles)},
                                                 {"joined_at", "2024-01-01T00:00:00.000Z"}}});
      for (int c = 0; c < CHANNELS_PER_GUILD; ++c) {
        boost::json::array overwrites;
        // The first overwrite targets @everyone (the guild's id); it denies nothing on even
        // channels and 1024 on odd ones.
        overwrites.push_back(boost::json::object{
            {"id", id}, {"type", 0}, {"allow", "0"}, {"deny", std::to_string(1024 * (c % 2))}});
        for (int o = 0; o < OVERWRITES_PER_CHANNEL - 2; ++o) {
          // Eight role overwrites use role index (c + 5o) % 39. For channel 7 that gives 7, 12,
          // 17, 22, 27, 32, 37 and 3, so role 7, which the user holds, is among them. Allow and
          // deny vary with the channel through role ± c.
          const auto role = roleId(g, (c + o * 5) % (ROLES_PER_GUILD - 1));
          overwrites.push_back(boost::json::object{{"id", std::to_string(role)},
                                                   {"type", 0},
                                                   {"allow", std::to_string(bitsFor(role + c))},
                                                   {"deny", std::to_string(bitsFor(role - c))}});
        }
        // The last overwrite, type 1, is for the user, making 1 + 8 + 1 = 10 overwrites per
        // channel.
        overwrites.push_back(boost::json::object{
            {"id", std::to_string(ME)}, {"type", 1}, {"allow", "2048"}, {"deny", "0"}});
        channelList.push_back(
            boost::json::object{{"id", std::to_string(channelId(g, c))},
                                {"type", ChannelTypes::GUILD_TEXT},
                                {"guild_id", id},
                                {"name", "channel"},
                                {"position", c},
                                {"permission_overwrites", std::move(overwrites)}});
      }
    }
    // All 20,000 channels are handed over in one call, after the guilds and members are in place.
    channels.handleConnectionOpen(channelList);
  }

  // Members are built in declaration order, each store after the ones it takes, and all of them
  // before the constructor body runs. PermissionStore comes last, after the four stores it reads.
  ManualScheduler scheduler;
  StillNavigator navigator;
  NoMemberRequests memberRequests;
  UserStore users{LOCAL_INSTANCE};
  GuildMemberStore members{users, scheduler, memberRequests};
  RelationshipStore relationships{users};
  SelectedGuildStore selectedGuild;
  ChannelDisplayNameStore names{users, relationships, members, selectedGuild};
  GuildStore guilds{LOCAL_INSTANCE, navigator};
  ChannelStore channels{users, names, navigator};
  PermissionStore permissions{users, guilds, members, channels};
};

// Built once on first use and shared by the three benchmarks, so the large setup is never timed.
LargeAccount& account() {
  static const auto built = std::make_unique<LargeAccount>();
  return *built;
}

void BM_FullPermissionRebuild(benchmark::State& state) {
  auto& large = account();
  for (auto _ : state) {
    // Each iteration rebuilds the whole cache; reading version keeps the result in use.
    large.permissions.handleConnectionOpen();
    benchmark::DoNotOptimize(large.permissions.version());
  }
  state.SetLabel(std::to_string(large.channels.size()) + " channels");
}
BENCHMARK(BM_FullPermissionRebuild)->Unit(benchmark::kMillisecond);

// One role event: the guild and its 100 channels recomputed.
void BM_GuildRoleRecompute(benchmark::State& state) {
  auto& large = account();
  // A full build runs first, so the role event recomputes against a filled cache; the guild is
  // number 100.
  large.permissions.handleConnectionOpen();
  for (auto _ : state) large.permissions.handleGuildRole(Snowflake(guildId(GUILDS / 2)));
}
BENCHMARK(BM_GuildRoleRecompute)->Unit(benchmark::kMicrosecond);

void BM_ChannelUpdate(benchmark::State& state) {
  auto& large = account();
  large.permissions.handleConnectionOpen();
  // Channel 7 of guild 100, which has a member overwrite and, being odd, an @everyone deny.
  for (auto _ : state) large.permissions.handleChannelUpdate(Snowflake(channelId(GUILDS / 2, 7)));
}
BENCHMARK(BM_ChannelUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
