#pragma once

#include <boost/json/value.hpp>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/Scheduler.hpp"
#include "records/GuildMemberRecord.hpp"
#include "stores/gateway/GuildMemberRequests.hpp"

namespace nerix {

class UserStore;

// Members of the current user's guilds, and requests for more of them over the gateway.
class GuildMemberStore {
 public:
  static constexpr std::int64_t REQUEST_TIMEOUT_MS = 30000;

  struct FetchOptions {
    std::optional<std::string> query;
    std::optional<int> limit;
    std::vector<Snowflake> userIds;
    bool presences = true;
  };
  using MemberRequest = GuildMemberRequest;
  // One guild's members, read completely.
  struct GuildMemberList {
    Snowflake guildId;
    std::vector<GuildMemberRecordPtr> members;
  };
  // The members of every chunk of the request, or the error text.
  using FetchCallback = std::function<void(std::vector<GuildMemberRecordPtr> members,
                                           std::optional<std::string> error)>;

  GuildMemberStore(UserStore& users, Scheduler& scheduler, GuildMemberRequests& requests);

  GuildMemberRecordPtr getMember(Snowflake guildId, Snowflake userId) const;
  std::vector<GuildMemberRecordPtr> getMembers(Snowflake guildId) const;
  std::size_t getMemberCount(Snowflake guildId) const;
  bool isUserTimedOut(Snowflake guildId, Snowflake userId) const;
  std::size_t pendingRequestCount() const { return pendingRequests_.size(); }

  // Sends one request; `done` hears once, with the members or "Request timed out".
  void fetchMembers(Snowflake guildId, FetchOptions options, FetchCallback done = {});
  // Fetches only the ids without a local member record.
  void ensureMembersLoaded(Snowflake guildId, std::vector<Snowflake> userIds);

  // Rebuilds every guild's members from READY's guild entries.
  void handleConnectionOpen(const boost::json::array& guilds);
  void handleConnectionOpen(std::vector<GuildMemberList> guilds);
  // Replaces the guild's members.
  void handleGuildCreate(Snowflake guildId, const boost::json::array& members);
  void handleGuildCreate(GuildMemberList members);
  // Stores members another event carried, read completely.
  void handleMembersAdd(std::vector<GuildMemberRecordPtr> members);
  void handleGuildDelete(Snowflake guildId);
  // Replaces the member (no merge); also the target of member updates.
  GuildMemberRecordPtr handleMemberAdd(Snowflake guildId, const boost::json::value& member);
  void handleMemberRemove(Snowflake guildId, Snowflake userId);
  void handleGuildRoleDelete(Snowflake guildId, Snowflake roleId);
  void handleMembersChunk(Snowflake guildId, std::vector<GuildMemberRecordPtr> members,
                          std::int64_t chunkIndex, std::int64_t chunkCount,
                          const std::optional<std::string>& nonce);
  void handleMembersChunk(Snowflake guildId, const boost::json::array& members,
                          std::int64_t chunkIndex, std::int64_t chunkCount,
                          const std::optional<std::string>& nonce);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  using MemberMap = std::unordered_map<Snowflake, GuildMemberRecordPtr>;
  struct PendingRequest {
    FetchCallback done;
    std::vector<GuildMemberRecordPtr> members;
    std::int64_t receivedChunks = 0;
    std::optional<std::int64_t> expectedChunks;
    TimerHandle timeout;
  };

  MemberMap buildMembers(Snowflake guildId, const boost::json::array& members);
  static MemberMap mapOf(std::vector<GuildMemberRecordPtr> members);
  std::string makeNonce();
  void finish(const std::string& nonce, std::optional<std::string> error);

  UserStore& users_;
  Scheduler& scheduler_;
  GuildMemberRequests& requests_;
  std::unordered_map<Snowflake, MemberMap> members_;
  std::unordered_map<std::string, PendingRequest> pendingRequests_;
  std::mt19937_64 random_;
  ChangeNotifier changes_;
};

}  // namespace nerix
