/*
 * An in-memory store of the instance's users, guilds, channels, messages, sessions, relationships
 * and per-user state, kept mostly in ordered maps keyed by snowflake id, so iteration and history
 * pages follow id order. Seeding goes through the add methods, which keep the given ids and raise
 * lastId_ to the largest one seen, so later nextId() results never collide with seeded entities.
 * Sessions are stored under the hash of their token, so a raw token exists only in openSession's
 * return value. Ending sessions reports their id hashes to the single listener set with
 * onSessionsEnded. Returned pointers point straight into the maps.
 */
#include "InstanceModel.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <utility>

#include "Credentials.hpp"
#include "Permissions.hpp"

namespace nerix::instance {

// Accepts the contiguous values 0 to 4 plus the two high values 998 and 999 of ChannelType; for
// example 5 or 997 give false.
bool isKnownChannelType(int type) {
  return (type >= 0 && type <= 4) || type == 998 || type == 999;
}

bool isPrivateChannelType(ChannelType type) {
  return type == ChannelType::Dm || type == ChannelType::GroupDm ||
         type == ChannelType::DmPersonalNotes;
}

// Only guild text channels and the three private kinds keep a history; voice, category and link
// channels give false.
bool holdsMessages(ChannelType type) {
  return type == ChannelType::GuildText || isPrivateChannelType(type);
}

// A linear scan of the member list; the first match wins, null when the user is not a member.
const Member* Guild::member(Snowflake userId) const {
  const auto it = std::find_if(members.begin(), members.end(),
                               [userId](const Member& m) { return m.userId == userId; });
  return it == members.end() ? nullptr : &*it;
}

// Reuses the const search and casts the constness away, which is sound because this overload is
// only reachable on a non-const Guild.
Member* Guild::member(Snowflake userId) {
  return const_cast<Member*>(std::as_const(*this).member(userId));
}

const Role* Guild::role(Snowflake roleId) const {
  const auto it =
      std::find_if(roles.begin(), roles.end(), [roleId](const Role& r) { return r.id == roleId; });
  return it == roles.end() ? nullptr : &*it;
}

Role* Guild::role(Snowflake roleId) {
  return const_cast<Role*>(std::as_const(*this).role(roleId));
}

// Used for seeding: the given id is kept, an entity with the same id is replaced, and lastId_
// rises so nextId() stays above every seeded id.
void InstanceModel::addUser(User user) {
  lastId_ = std::max(lastId_, user.id);
  users_.insert_or_assign(user.id, std::move(user));
}

void InstanceModel::addGuild(Guild guild) {
  lastId_ = std::max(lastId_, guild.id);
  guilds_.insert_or_assign(guild.id, std::move(guild));
}

void InstanceModel::addChannel(Channel channel) {
  lastId_ = std::max(lastId_, channel.id);
  // try_emplace creates an empty history for a new channel but keeps an existing one, such as
  // messages seeded before their channel or a channel added twice.
  messagesByChannel_.try_emplace(channel.id);
  channels_.insert_or_assign(channel.id, std::move(channel));
}

void InstanceModel::addMessage(Message message) {
  lastId_ = std::max(lastId_, message.id);
  // operator[] creates the channel's history when the message arrives before its channel.
  messagesByChannel_[message.channelId].insert_or_assign(message.id, std::move(message));
}

namespace {

// A session's public name: derived from the token's hash, so it reveals nothing usable.
std::string sessionIdHash(std::string_view tokenHash) {
  // Hashing the token hash again with a prefix gives a name that differs from the lookup key; only
  // its first 32 characters are kept.
  return hashToken(std::string("session:").append(tokenHash)).substr(0, 32);
}

// With both ranges given, std::equal fails on differing lengths; each char goes through unsigned
// char first because tolower on a negative value is undefined, and folding is per single byte.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// Seeded sessions get no client info and no last-use time; adding the same hash again replaces the
// session.
void InstanceModel::addSessionHash(std::string tokenHash, Snowflake userId) {
  AuthSession session;
  session.idHash = sessionIdHash(tokenHash);
  session.userId = userId;
  sessionsByTokenHash_.insert_or_assign(std::move(tokenHash), std::move(session));
}

const User* InstanceModel::user(Snowflake id) const {
  const auto it = users_.find(id);
  return it == users_.end() ? nullptr : &it->second;
}

const User* InstanceModel::userByEmail(std::string_view email) const {
  // E-mail addresses compare without regard to case, as sign-in forms do.
  if (email.empty()) return nullptr;
  // The empty check above keeps an empty query from matching every unclaimed account, whose email
  // is empty; among several matches the lowest id wins because users_ iterates in id order.
  for (const auto& [id, candidate] : users_) {
    if (sameIgnoringCase(candidate.email, email)) return &candidate;
  }
  return nullptr;
}

// Unlike userByEmail there is no empty check, so an empty username matches the first user, in id
// order, whose username is empty.
const User* InstanceModel::userByUsername(std::string_view username) const {
  for (const auto& [id, candidate] : users_) {
    if (sameIgnoringCase(candidate.username, username)) return &candidate;
  }
  return nullptr;
}

// Any id the caller set is overwritten; the id is copied out before the user is moved into the
// map.
const User& InstanceModel::registerUser(User user) {
  user.id = nextId();
  const Snowflake id = user.id;
  return users_.insert_or_assign(id, std::move(user)).first->second;
}

// This and the setters below do nothing when the user id is unknown.
void InstanceModel::setPasswordHash(Snowflake userId, std::string passwordHash) {
  if (const auto it = users_.find(userId); it != users_.end()) {
    it->second.passwordHash = std::move(passwordHash);
  }
}

void InstanceModel::setUserFlags(Snowflake userId, std::uint64_t flags) {
  if (const auto it = users_.find(userId); it != users_.end()) it->second.flags = flags;
}

void InstanceModel::setEmail(Snowflake userId, std::string email) {
  if (const auto it = users_.find(userId); it != users_.end()) it->second.email = std::move(email);
}

void InstanceModel::setVerified(Snowflake userId, bool verified) {
  if (const auto it = users_.find(userId); it != users_.end()) it->second.verified = verified;
}

void InstanceModel::replaceBackupCodes(Snowflake userId, std::vector<BackupCode> codes) {
  if (const auto it = users_.find(userId); it != users_.end()) {
    it->second.backupCodes = std::move(codes);
  }
}

// An empty code is rejected outright. Each code works once: a second use finds it consumed and
// returns false; if a code is stored twice, only its first unused copy is marked.
bool InstanceModel::consumeBackupCode(Snowflake userId, std::string_view code) {
  const auto it = users_.find(userId);
  if (it == users_.end() || code.empty()) return false;
  for (auto& backup : it->second.backupCodes) {
    if (!backup.consumed && backup.code == code) {
      backup.consumed = true;
      return true;
    }
  }
  return false;
}

const Guild* InstanceModel::guild(Snowflake id) const {
  const auto it = guilds_.find(id);
  return it == guilds_.end() ? nullptr : &it->second;
}

// Scans every guild's stickers in guild-id order, so the cost grows with the total number of
// stickers.
std::pair<const Guild*, const Sticker*> InstanceModel::sticker(Snowflake id) const {
  for (const auto& [guildId, guild] : guilds_) {
    for (const auto& sticker : guild.stickers) {
      if (sticker.id == id) return {&guild, &sticker};
    }
  }
  return {nullptr, nullptr};
}

const Channel* InstanceModel::channel(Snowflake id) const {
  const auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : &it->second;
}

// Only hashes are stored, so the presented token is hashed and looked up; an empty token is
// rejected without hashing.
const AuthSession* InstanceModel::sessionForToken(std::string_view token) const {
  if (token.empty()) return nullptr;
  const auto it = sessionsByTokenHash_.find(hashToken(token));
  return it == sessionsByTokenHash_.end() ? nullptr : &it->second;
}

const User* InstanceModel::userForToken(std::string_view token) const {
  const AuthSession* session = sessionForToken(token);
  return session == nullptr ? nullptr : user(session->userId);
}

// The new token is returned and never stored; lastUsedAt comes from the instance clock, so moving
// that clock forward also ages the session.
std::string InstanceModel::openSession(Snowflake userId, std::optional<ClientInfo> clientInfo) {
  std::string token = newSessionToken();
  std::string tokenHash = hashToken(token);
  AuthSession session;
  session.idHash = sessionIdHash(tokenHash);
  session.userId = userId;
  session.clientInfo = std::move(clientInfo);
  session.lastUsedAt = clock_.now();
  sessionsByTokenHash_.insert_or_assign(std::move(tokenHash), std::move(session));
  return token;
}

void InstanceModel::touchSession(std::string_view token) {
  if (token.empty()) return;
  const auto it = sessionsByTokenHash_.find(hashToken(token));
  if (it != sessionsByTokenHash_.end()) it->second.lastUsedAt = clock_.now();
}

// An empty token maps to end() and gives false. The id hash is copied before the erase destroys
// the session, and the listener runs after it, when the session is already gone.
bool InstanceModel::closeSession(std::string_view token) {
  const auto it =
      token.empty() ? sessionsByTokenHash_.end() : sessionsByTokenHash_.find(hashToken(token));
  if (it == sessionsByTokenHash_.end()) return false;
  const std::vector<std::string> ended{it->second.idHash};
  sessionsByTokenHash_.erase(it);
  if (sessionsEnded_) sessionsEnded_(ended);
  return true;
}

// A session ends only when it belongs to userId and its id hash is listed, so another user's id
// hashes end nothing. The listener runs once with every ended hash, and only when at least one
// ended.
std::size_t InstanceModel::closeSessions(Snowflake userId,
                                         const std::set<std::string, std::less<>>& idHashes) {
  std::vector<std::string> ended;
  std::erase_if(sessionsByTokenHash_, [&](const auto& entry) {
    const AuthSession& session = entry.second;
    if (session.userId != userId || !idHashes.contains(session.idHash)) return false;
    ended.push_back(session.idHash);
    return true;
  });
  if (!ended.empty() && sessionsEnded_) sessionsEnded_(ended);
  return ended.size();
}

// The unordered map iterates in no fixed order, hence the sort by id hash rather than by last use.
std::vector<const AuthSession*> InstanceModel::sessionsOf(Snowflake userId) const {
  std::vector<const AuthSession*> result;
  for (const auto& [hash, session] : sessionsByTokenHash_) {
    if (session.userId == userId) result.push_back(&session);
  }
  // A stable order for the session list.
  std::sort(result.begin(), result.end(),
            [](const AuthSession* a, const AuthSession* b) { return a->idHash < b->idHash; });
  return result;
}

// Checks every guild's member list, returning guilds in id order.
std::vector<const Guild*> InstanceModel::guildsOf(Snowflake userId) const {
  std::vector<const Guild*> result;
  for (const auto& [id, candidate] : guilds_) {
    if (isMember(userId, candidate)) result.push_back(&candidate);
  }
  return result;
}

// channels_ iterates in id order, which gives the order the header promises.
std::vector<const Channel*> InstanceModel::channelsOf(Snowflake guildId) const {
  std::vector<const Channel*> result;
  for (const auto& [id, candidate] : channels_) {
    if (candidate.guildId == guildId) result.push_back(&candidate);
  }
  return result;
}

// The type check drops guild channels; canRead then requires the user to be a recipient, and a DM
// the user closed stays hidden until it is taken out of closedBy.
std::vector<const Channel*> InstanceModel::privateChannelsOf(Snowflake userId) const {
  std::vector<const Channel*> result;
  for (const auto& [id, candidate] : channels_) {
    if (isPrivateChannelType(candidate.type) && canRead(userId, candidate) &&
        !candidate.closedBy.contains(userId)) {
      result.push_back(&candidate);
    }
  }
  return result;
}

bool InstanceModel::isMember(Snowflake userId, const Guild& guild) const {
  return guild.member(userId) != nullptr;
}

// Private channels have no guild id, and a channel whose guild is gone also gets 0; otherwise
// computePermissions decides.
std::uint64_t InstanceModel::permissionsIn(Snowflake userId, const Channel& channel) const {
  const Guild* owner = channel.guildId ? guild(*channel.guildId) : nullptr;
  return owner != nullptr ? computePermissions(*owner, userId, &channel) : 0;
}

// Guild channels are judged by the VIEW_CHANNEL bit, private ones only by the recipient list.
bool InstanceModel::canRead(Snowflake userId, const Channel& channel) const {
  if (channel.guildId) {
    return (permissionsIn(userId, channel) & permission::kViewChannel) != 0;
  }
  return std::find(channel.recipientIds.begin(), channel.recipientIds.end(), userId) !=
         channel.recipientIds.end();
}

std::vector<const Message*> InstanceModel::messages(Snowflake channelId,
                                                    const MessagePage& page) const {
  std::vector<const Message*> result;
  const auto found = messagesByChannel_.find(channelId);
  // Returning early for a zero limit also keeps the Around case from adding its target and then
  // computing limit minus size below zero.
  if (found == messagesByChannel_.end() || page.limit == 0) return result;
  const auto& history = found->second;  // oldest first
  const auto takeOlder = [&](auto from, std::size_t count) {
    // Walks from `from` (exclusive) towards the oldest message.
    while (from != history.begin() && count-- > 0) result.push_back(&(--from)->second);
  };
  // Example history 10, 20, 30, 40, 50: Latest with limit 2 gives 50, 40; Before 30 with limit 2
  // starts at 30 itself, exclusive, and gives 20, 10. The cursor need not be a stored id.
  switch (page.anchor) {
    case MessagePage::Anchor::Latest:
      takeOlder(history.end(), page.limit);
      break;
    case MessagePage::Anchor::Before:
      takeOlder(history.lower_bound(page.cursor), page.limit);
      break;
    // The end is moved up to limit messages past the cursor, then walked back, so After 20 with
    // limit 2 gives 40, 30, still newest first.
    case MessagePage::Anchor::After: {
      auto end = history.upper_bound(page.cursor);
      std::size_t count = 0;
      while (end != history.end() && count < page.limit) ++end, ++count;
      takeOlder(end, count);
      break;
    }
    case MessagePage::Anchor::Around: {
      // Up to half the page newer than the target, the target itself, older ones for the rest.
      const auto target = history.find(page.cursor);
      auto end = history.upper_bound(page.cursor);
      std::size_t newer = 0;
      while (end != history.end() && newer < page.limit / 2) ++end, ++newer;
      takeOlder(end, newer);
      if (target != history.end()) result.push_back(&target->second);
      // Example history 10 to 50, Around 30 with limit 4: newer takes 50, 40, the target adds 30
      // and the rest fills with 20. Without the target, the older side gets its slot.
      takeOlder(history.lower_bound(page.cursor), page.limit - result.size());
      break;
    }
  }
  return result;
}

// Two lookups: the channel's history, then the message in it; null when either is missing.
const Message* InstanceModel::message(Snowflake channelId, Snowflake id) const {
  const auto found = messagesByChannel_.find(channelId);
  if (found == messagesByChannel_.end()) return nullptr;
  const auto it = found->second.find(id);
  return it == found->second.end() ? nullptr : &it->second;
}

// The first reaction whose emoji sameAs the given one; null when no one reacted with it.
const Reaction* Message::reaction(const ReactionEmoji& emoji) const {
  const auto found = std::find_if(reactions.begin(), reactions.end(),
                                  [&](const Reaction& r) { return r.emoji.sameAs(emoji); });
  return found == reactions.end() ? nullptr : &*found;
}

// The inner map's last key is the largest id, that is the newest message.
std::optional<Snowflake> InstanceModel::lastMessageId(Snowflake channelId) const {
  const auto found = messagesByChannel_.find(channelId);
  if (found == messagesByChannel_.end() || found->second.empty()) return std::nullopt;
  return found->second.rbegin()->first;
}

// Newest pin first; messages pinned in the same millisecond fall back to the higher message id
// first, so the order is total.
std::vector<const Message*> InstanceModel::pinnedMessages(Snowflake channelId) const {
  std::vector<const Message*> pinned;
  const auto found = messagesByChannel_.find(channelId);
  if (found == messagesByChannel_.end()) return pinned;
  for (const auto& [id, message] : found->second) {
    if (message.pinnedAtMs) pinned.push_back(&message);
  }
  std::sort(pinned.begin(), pinned.end(), [](const Message* a, const Message* b) {
    return *a->pinnedAtMs != *b->pinnedAtMs ? *a->pinnedAtMs > *b->pinnedAtMs : a->id > b->id;
  });
  return pinned;
}

// The message id is taken before the attachment ids, so every attachment id is larger than its
// message's, which attachment() relies on. The channel's history is created if missing; the
// channel is not checked.
const Message& InstanceModel::postMessage(Snowflake channelId, Snowflake authorId,
                                          std::string content, std::optional<std::string> nonce,
                                          std::uint64_t flags, std::optional<Snowflake> replyTo,
                                          std::vector<Attachment> attachments,
                                          std::vector<Snowflake> stickerIds) {
  Message message;
  message.id = nextId();
  message.channelId = channelId;
  message.authorId = authorId;
  message.content = std::move(content);
  message.nonce = std::move(nonce);
  message.flags = flags;
  message.replyTo = replyTo;
  message.attachments = std::move(attachments);
  message.stickerIds = std::move(stickerIds);
  for (auto& attachment : message.attachments) attachment.id = nextId();
  const Snowflake id = message.id;
  const Message& stored =
      messagesByChannel_[channelId].insert_or_assign(id, std::move(message)).first->second;
  return stored;
}

// Any id the caller set is replaced by a fresh one.
const ScheduledMessage& InstanceModel::addScheduledMessage(ScheduledMessage message) {
  message.id = nextId();
  const Snowflake id = message.id;
  return scheduled_.insert_or_assign(id, std::move(message)).first->second;
}

ScheduledMessage* InstanceModel::mutableScheduledMessage(Snowflake id) {
  const auto found = scheduled_.find(id);
  return found == scheduled_.end() ? nullptr : &found->second;
}

// Walks the channel's messages in id order and stops at the first whose id exceeds attachmentId,
// since that message's attachments have larger ids still.
const Attachment* InstanceModel::attachment(Snowflake channelId, Snowflake attachmentId) const {
  const auto channel = messagesByChannel_.find(channelId);
  if (channel == messagesByChannel_.end()) return nullptr;
  // Attachments are made after their message, so their ids are at least the message's.
  for (auto it = channel->second.begin(); it != channel->second.end() && it->first <= attachmentId;
       ++it) {
    for (const auto& attachment : it->second.attachments) {
      if (attachment.id == attachmentId) return &attachment;
    }
  }
  return nullptr;
}

Guild* InstanceModel::mutableGuild(Snowflake id) {
  const auto it = guilds_.find(id);
  return it == guilds_.end() ? nullptr : &it->second;
}

Channel* InstanceModel::mutableChannel(Snowflake id) {
  const auto it = channels_.find(id);
  return it == channels_.end() ? nullptr : &it->second;
}

// The same const_cast pattern as Guild::member.
Message* InstanceModel::mutableMessage(Snowflake channelId, Snowflake id) {
  return const_cast<Message*>(std::as_const(*this).message(channelId, id));
}

// Each pointer from channelsOf is used for its id before that channel is erased, and erasing one
// map node leaves the others valid. Sessions, relationships and scheduled messages are left alone.
void InstanceModel::removeGuild(Snowflake id) {
  for (const Channel* channel : channelsOf(id)) removeChannel(channel->id);
  guilds_.erase(id);
}

void InstanceModel::removeChannel(Snowflake id) {
  messagesByChannel_.erase(id);
  channels_.erase(id);
}

// False when the channel has no history or the message is not in it.
bool InstanceModel::removeMessage(Snowflake channelId, Snowflake id) {
  const auto found = messagesByChannel_.find(channelId);
  return found != messagesByChannel_.end() && found->second.erase(id) > 0;
}

// The owner's relationships, in target-id order; empty when the owner has none.
std::vector<const Relationship*> InstanceModel::relationshipsOf(Snowflake userId) const {
  std::vector<const Relationship*> result;
  if (const auto found = relationships_.find(userId); found != relationships_.end()) {
    for (const auto& [target, relationship] : found->second) result.push_back(&relationship);
  }
  return result;
}

const Relationship* InstanceModel::relationship(Snowflake ownerId, Snowflake targetId) const {
  const auto found = relationships_.find(ownerId);
  if (found == relationships_.end()) return nullptr;
  const auto it = found->second.find(targetId);
  return it == found->second.end() ? nullptr : &it->second;
}

// An owner has at most one relationship per target; setting again replaces it. The target id is
// copied before the move.
void InstanceModel::setRelationship(Snowflake ownerId, Relationship relationship) {
  const Snowflake target = relationship.targetId;
  relationships_[ownerId].insert_or_assign(target, std::move(relationship));
}

bool InstanceModel::removeRelationship(Snowflake ownerId, Snowflake targetId) {
  const auto found = relationships_.find(ownerId);
  return found != relationships_.end() && found->second.erase(targetId) > 0;
}

const UserState* InstanceModel::userState(Snowflake userId) const {
  const auto it = userStates_.find(userId);
  return it == userStates_.end() ? nullptr : &it->second;
}

// Replaces the whole state; nothing is merged.
void InstanceModel::setUserState(Snowflake userId, UserState state) {
  userStates_.insert_or_assign(userId, std::move(state));
}

const Presence* InstanceModel::presence(Snowflake userId) const {
  const auto it = presences_.find(userId);
  return it == presences_.end() ? nullptr : &it->second;
}

// Keyed by the presence's own userId, replacing any earlier presence of that user.
void InstanceModel::setPresence(Presence presence) {
  const Snowflake id = presence.userId;
  presences_.insert_or_assign(id, std::move(presence));
}

// Only one listener is held; setting another replaces the previous one.
void InstanceModel::onSessionsEnded(std::function<void(const std::vector<std::string>&)> listener) {
  sessionsEnded_ = std::move(listener);
}

// Uses the real system clock, not the instance clock, so moving the instance clock does not change
// ids. Example: 1000 ms after the Nerix epoch gives 1000 << 22 = 4,194,304,000; a second call in
// that millisecond returns 4,194,304,001. A time before the epoch counts as 0.
Snowflake InstanceModel::nextId() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto fromClock = static_cast<Snowflake>(std::max<std::int64_t>(now - kNerixEpochMs, 0))
                         << 22;
  // Ids sort by time; within one millisecond (or behind the seed's newest id) the sequence
  // bits keep them unique and increasing.
  lastId_ = std::max(fromClock, lastId_ + 1);
  return lastId_;
}

}  // namespace nerix::instance
