/*
 * Keeps, per guild, a map from user id to member record, filled from READY, guild creation, member
 * events and chunked member responses. It also tracks outstanding gateway member requests by
 * nonce. fetchMembers registers a pending request with a timeout and then sends it;
 * handleMembersChunk merges each chunk into the store and into the matching pending request.
 * finish removes the request and calls its callback, with the collected members or the error text.
 * Handlers that take JSON build records with the user store's record context and call
 * users_.flushChanges() before notifying; most overloads that take ready records skip that step.
 */
#include "stores/GuildMemberStore.hpp"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <set>

#include "records/RecordReader.hpp"
#include "stores/UserStore.hpp"

namespace nerix {

namespace {
constexpr std::string_view NONCE_ALPHABET =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// Each nonce is 32 characters drawn from the 62-character alphabet above.
constexpr std::size_t NONCE_LENGTH = 32;
}  // namespace

GuildMemberStore::GuildMemberStore(UserStore& users, Scheduler& scheduler,
                                   GuildMemberRequests& requests)
    : users_(users), scheduler_(scheduler), requests_(requests), random_(std::random_device{}()) {}

// The lookup has two levels; an unknown guild or member gives null.
GuildMemberRecordPtr GuildMemberStore::getMember(Snowflake guildId, Snowflake userId) const {
  const auto guild = members_.find(guildId);
  if (guild == members_.end()) return nullptr;
  const auto member = guild->second.find(userId);
  return member == guild->second.end() ? nullptr : member->second;
}

std::vector<GuildMemberRecordPtr> GuildMemberStore::getMembers(Snowflake guildId) const {
  std::vector<GuildMemberRecordPtr> members;
  const auto guild = members_.find(guildId);
  if (guild == members_.end()) return members;
  members.reserve(guild->second.size());
  for (const auto& [id, member] : guild->second) members.push_back(member);
  // Map iteration order is unspecified, so sorting by user id gives callers a repeatable order.
  std::sort(members.begin(), members.end(),
            [](const GuildMemberRecordPtr& a, const GuildMemberRecordPtr& b) {
              return a->userId() < b->userId();
            });
  return members;
}

std::size_t GuildMemberStore::getMemberCount(Snowflake guildId) const {
  const auto guild = members_.find(guildId);
  return guild == members_.end() ? 0 : guild->second.size();
}

bool GuildMemberStore::isUserTimedOut(Snowflake guildId, Snowflake userId) const {
  const auto member = getMember(guildId, userId);
  // The timeout is judged against the scheduler's current time in milliseconds.
  return member && member->isTimedOut(scheduler_.nowMs());
}

std::string GuildMemberStore::makeNonce() {
  // Indices run from 0 through size - 1 inclusive, so every alphabet character can be picked.
  std::uniform_int_distribution<std::size_t> pick(0, NONCE_ALPHABET.size() - 1);
  std::string nonce(NONCE_LENGTH, ' ');
  for (auto& c : nonce) c = NONCE_ALPHABET[pick(random_)];
  return nonce;
}

void GuildMemberStore::fetchMembers(Snowflake guildId, FetchOptions options, FetchCallback done) {
  std::string nonce = makeNonce();
  while (pendingRequests_.contains(nonce)) nonce = makeNonce();
  PendingRequest pending;
  pending.done = std::move(done);
  pending.timeout = scheduler_.schedule(
      REQUEST_TIMEOUT_MS, [this, nonce] { finish(nonce, std::string("Request timed out")); });
  // The entry exists before the request goes out, so any reply can match it.
  pendingRequests_.emplace(nonce, std::move(pending));

  MemberRequest request;
  request.guildId = guildId;
  request.nonce = nonce;
  request.presences = options.presences;
  request.query = std::move(options.query);
  request.limit = options.limit;
  // Duplicate user ids are dropped while first-seen order is kept, for example [5, 3, 5] sends [5,
  // 3].
  std::set<Snowflake> seen;
  for (const Snowflake id : options.userIds) {
    if (seen.insert(id).second) request.userIds.push_back(id);
  }
  requests_.requestGuildMembers(request);
}

void GuildMemberStore::ensureMembersLoaded(Snowflake guildId, std::vector<Snowflake> userIds) {
  std::vector<Snowflake> missing;
  for (const Snowflake id : userIds) {
    // Only ids with no local record for this guild are requested.
    if (!getMember(guildId, id)) missing.push_back(id);
  }
  if (missing.empty()) return;
  FetchOptions options;
  options.userIds = std::move(missing);
  // No callback is given; the fetched members reach the store through the chunk handler.
  fetchMembers(guildId, std::move(options));
}

void GuildMemberStore::finish(const std::string& nonce, std::optional<std::string> error) {
  const auto found = pendingRequests_.find(nonce);
  if (found == pendingRequests_.end()) return;
  // The request is moved out and erased before the callback runs, so the callback runs at most
  // once, and a callback that starts a new fetch sees a consistent map.
  PendingRequest request = std::move(found->second);
  pendingRequests_.erase(found);
  // Resetting the handle drops the stored timer along with the finished request.
  request.timeout = {};
  // A request sent without a callback just disappears here.
  if (!request.done) return;
  if (error) {
    // On error the callback gets an empty member list with the message.
    request.done({}, std::move(error));
  } else {
    request.done(std::move(request.members), std::nullopt);
  }
}

GuildMemberStore::MemberMap GuildMemberStore::buildMembers(Snowflake guildId,
                                                           const boost::json::array& members) {
  MemberMap built;
  built.reserve(members.size());
  const RecordContext context = users_.recordContext();
  for (const auto& payload : members) {
    auto member = std::make_shared<const GuildMemberRecord>(
        GuildMemberRecord::fromJson(payload, guildId, context));
    const Snowflake userId = member->userId();
    // When the payload lists a user twice, the later record wins.
    built.insert_or_assign(userId, std::move(member));
  }
  return built;
}

void GuildMemberStore::handleConnectionOpen(const boost::json::array& guilds) {
  std::unordered_map<Snowflake, MemberMap> rebuilt;
  rebuilt.reserve(guilds.size());
  for (const auto& entry : guilds) {
    const auto* guild = entry.if_object();
    if (!guild) continue;
    // Unavailable guilds are skipped, so after the rebuild they have no member map at all.
    if (const auto* unavailable = guild->if_contains("unavailable");
        unavailable && unavailable->is_bool() && unavailable->get_bool()) {
      continue;
    }
    const Snowflake guildId = RecordReader(entry, "Guild").requireSnowflake("id");
    const auto* members = guild->if_contains("members");
    // A guild without a "members" array also gets no entry.
    if (!members || !members->is_array()) continue;
    rebuilt.insert_or_assign(guildId, buildMembers(guildId, members->get_array()));
  }
  // The swap is wholesale: guilds missing from this READY lose their members.
  members_ = std::move(rebuilt);
  // The user store is flushed once, after all records are built and before this store's
  // subscribers hear of the change.
  users_.flushChanges();
  changes_.notifyChanged();
}

void GuildMemberStore::handleConnectionOpen(std::vector<GuildMemberList> guilds) {
  std::unordered_map<Snowflake, MemberMap> rebuilt;
  rebuilt.reserve(guilds.size());
  for (auto& guild : guilds)
    rebuilt.insert_or_assign(guild.guildId, mapOf(std::move(guild.members)));
  members_ = std::move(rebuilt);
  changes_.notifyChanged();
}

void GuildMemberStore::handleGuildCreate(GuildMemberList members) {
  members_.insert_or_assign(members.guildId, mapOf(std::move(members.members)));
  changes_.notifyChanged();
}

void GuildMemberStore::handleMembersAdd(std::vector<GuildMemberRecordPtr> members) {
  if (members.empty()) return;
  for (auto& member : members) {
    const Snowflake guildId = member->guildId();
    const Snowflake userId = member->userId();
    // operator[] creates the guild's map when it is missing; a later record for the same user
    // replaces the earlier one.
    members_[guildId].insert_or_assign(userId, std::move(member));
  }
  changes_.notifyChanged();
}

GuildMemberStore::MemberMap GuildMemberStore::mapOf(std::vector<GuildMemberRecordPtr> members) {
  MemberMap map;
  map.reserve(members.size());
  for (auto& member : members) {
    const Snowflake userId = member->userId();
    map.insert_or_assign(userId, std::move(member));
  }
  return map;
}

void GuildMemberStore::handleGuildCreate(Snowflake guildId, const boost::json::array& members) {
  members_.insert_or_assign(guildId, buildMembers(guildId, members));
  users_.flushChanges();
  changes_.notifyChanged();
}

void GuildMemberStore::handleGuildDelete(Snowflake guildId) {
  if (members_.erase(guildId) > 0) changes_.notifyChanged();
}

GuildMemberRecordPtr GuildMemberStore::handleMemberAdd(Snowflake guildId,
                                                       const boost::json::value& member) {
  auto record = std::make_shared<const GuildMemberRecord>(
      GuildMemberRecord::fromJson(member, guildId, users_.recordContext()));
  // The member is replaced, not merged; the same record is shared by the map and the return value.
  members_[guildId].insert_or_assign(record->userId(), record);
  users_.flushChanges();
  changes_.notifyChanged();
  return record;
}

void GuildMemberStore::handleMemberRemove(Snowflake guildId, Snowflake userId) {
  const auto guild = members_.find(guildId);
  if (guild == members_.end() || guild->second.erase(userId) == 0) return;
  // Removing the last member erases the guild's map, so getMemberCount reaches 0 through the
  // missing-guild path.
  if (guild->second.empty()) members_.erase(guild);
  changes_.notifyChanged();
}

void GuildMemberStore::handleGuildRoleDelete(Snowflake guildId, Snowflake roleId) {
  const auto guild = members_.find(guildId);
  if (guild == members_.end()) return;
  bool changed = false;
  for (auto& [userId, member] : guild->second) {
    // Only members holding the role are rebuilt.
    if (!member->hasRole(roleId)) continue;
    std::vector<Snowflake> roles = member->roles();
    // std::erase removes every occurrence of the role id.
    std::erase(roles, roleId);
    // Records are const, so the map slot is repointed at a new record rather than edited.
    member = std::make_shared<const GuildMemberRecord>(member->withRoles(std::move(roles)));
    changed = true;
  }
  if (changed) changes_.notifyChanged();
}

void GuildMemberStore::handleMembersChunk(Snowflake guildId, const boost::json::array& members,
                                          std::int64_t chunkIndex, std::int64_t chunkCount,
                                          const std::optional<std::string>& nonce) {
  std::vector<GuildMemberRecordPtr> built;
  built.reserve(members.size());
  const RecordContext context = users_.recordContext();
  for (const auto& payload : members) {
    built.push_back(std::make_shared<const GuildMemberRecord>(
        GuildMemberRecord::fromJson(payload, guildId, context)));
  }
  // The user store is flushed before the other overload stores the members and notifies.
  users_.flushChanges();
  handleMembersChunk(guildId, std::move(built), chunkIndex, chunkCount, nonce);
}

void GuildMemberStore::handleMembersChunk(Snowflake guildId,
                                          std::vector<GuildMemberRecordPtr> members,
                                          std::int64_t /*chunkIndex*/, std::int64_t chunkCount,
                                          const std::optional<std::string>& nonce) {
  // operator[] creates the guild's map even when the chunk is empty.
  auto& guild = members_[guildId];
  // Members are copied into the map here, so moving them into the request later leaves the map's
  // shares intact.
  for (const auto& member : members) guild.insert_or_assign(member->userId(), member);
  changes_.notifyChanged();
  // Chunks without a nonce, or with one already finished or timed out, are still stored but
  // complete nothing.
  if (!nonce) return;
  const auto pending = pendingRequests_.find(*nonce);
  if (pending == pendingRequests_.end()) return;
  auto& request = pending->second;
  for (auto& member : members) request.members.push_back(std::move(member));
  request.receivedChunks += 1;
  request.expectedChunks = chunkCount;
  // Chunks are counted by arrival and the chunk index is ignored: with chunkCount 3, the third
  // chunk to arrive finishes the request; a chunkCount of 0 or less finishes it on the first
  // chunk.
  if (request.receivedChunks >= chunkCount) finish(*nonce, std::nullopt);
}

void GuildMemberStore::clear() {
  members_.clear();
  changes_.notifyChanged();
}

}  // namespace nerix
