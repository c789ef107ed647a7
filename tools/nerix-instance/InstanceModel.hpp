#pragma once

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "InstanceClock.hpp"

namespace nerix::instance {

using Snowflake = std::uint64_t;

// Milliseconds between the Unix epoch and the Nerix epoch (2015-01-01T00:00:00Z).
inline constexpr std::int64_t kNerixEpochMs = 1'420'070'400'000;

// Channel types as they travel on the wire.
enum class ChannelType : int {
  GuildText = 0,
  Dm = 1,
  GuildVoice = 2,
  GroupDm = 3,
  GuildCategory = 4,
  GuildLink = 998,
  DmPersonalNotes = 999,
};

[[nodiscard]] bool isKnownChannelType(int type);
[[nodiscard]] bool isPrivateChannelType(ChannelType type);
[[nodiscard]] bool holdsMessages(ChannelType type);

[[nodiscard]] inline bool containsId(const std::vector<Snowflake>& ids, Snowflake id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

struct BackupCode {
  std::string code;
  bool consumed = false;
};

struct User {
  Snowflake id = 0;
  std::string username;
  std::string discriminator;
  std::optional<std::string> globalName;
  std::string email;         // empty for an unclaimed account
  std::string passwordHash;  // empty for an unclaimed account
  bool bot = false;
  std::uint64_t flags = 0;
  bool verified = true;  // e-mail address confirmed
  // Second factors: an authenticator secret (base32) and a phone for SMS codes.
  std::optional<std::string> totpSecret;
  std::optional<std::string> smsPhone;
  std::vector<BackupCode> backupCodes;
  // A password sign-in must first be approved from a link e-mailed to the account.
  bool ipAuthorizationRequired = false;
  std::optional<std::string> dateOfBirth;  // YYYY-MM-DD, from registration

  [[nodiscard]] bool hasMfa() const { return totpSecret.has_value(); }
  [[nodiscard]] bool claimed() const { return !email.empty(); }
};

// Where a session signed in from, as told by the sign-in request's headers.
struct ClientInfo {
  std::string os;
  std::string platform;
};

// A signed-in session. Only the SHA-256 of its token is kept; `idHash` names it in the session
// list without revealing anything about the token.
struct AuthSession {
  std::string idHash;
  Snowflake userId = 0;
  std::optional<ClientInfo> clientInfo;  // unknown for seeded sessions
  std::optional<InstanceClock::TimePoint> lastUsedAt;
};

// A role of a guild. The @everyone role has the guild's id.
struct Role {
  Snowflake id = 0;
  std::string name;
  std::uint32_t color = 0;
  int position = 0;
  std::uint64_t permissions = 0;
  bool hoist = false;
  bool mentionable = false;
};

struct Member {
  Snowflake userId = 0;
  std::optional<std::string> nick;
  std::vector<Snowflake> roleIds;  // never the @everyone role
  std::int64_t joinedAtMs = 0;     // Unix milliseconds
  bool mute = false;
  bool deaf = false;
};

struct Emoji {
  Snowflake id = 0;
  std::string name;
  bool animated = false;
};

struct Sticker {
  Snowflake id = 0;
  std::string name;
  std::string description;
  std::string tags;
};

struct Guild {
  Snowflake id = 0;
  std::string name;
  Snowflake ownerId = 0;
  std::vector<Member> members;
  std::vector<std::string> features;
  std::vector<Role> roles;  // always holds the @everyone role
  std::vector<Emoji> emojis;
  std::vector<Sticker> stickers;
  std::optional<std::string> description;
  std::optional<Snowflake> systemChannelId;
  std::optional<Snowflake> afkChannelId;
  int afkTimeout = 0;
  int verificationLevel = 0;
  int mfaLevel = 0;
  int defaultMessageNotifications = 0;

  [[nodiscard]] const Member* member(Snowflake userId) const;
  [[nodiscard]] Member* member(Snowflake userId);
  [[nodiscard]] const Role* role(Snowflake roleId) const;
  [[nodiscard]] Role* role(Snowflake roleId);
};

// A channel's permission overwrite for a role (type 0) or a member (type 1).
struct PermissionOverwrite {
  static constexpr int kRole = 0;
  static constexpr int kMember = 1;
  Snowflake id = 0;
  int type = kRole;
  std::uint64_t allow = 0;
  std::uint64_t deny = 0;
};

struct Channel {
  Snowflake id = 0;
  std::optional<Snowflake> guildId;  // absent for private channels
  ChannelType type = ChannelType::GuildText;
  std::string name;
  std::optional<std::string> topic;
  int position = 0;
  std::optional<Snowflake> parentId;
  std::vector<Snowflake> recipientIds;          // private channels only
  std::vector<PermissionOverwrite> overwrites;  // guild channels only
  std::optional<Snowflake> ownerId;             // group DMs only
  bool nsfw = false;
  int rateLimitPerUser = 0;
  int bitrate = 64000;  // voice channels only
  int userLimit = 0;    // voice channels only
  // Recipients who closed this DM: it is left out of their channel list until it is reopened.
  std::set<Snowflake> closedBy;
};

// A file sent with a message; its bytes are served from the media endpoint.
struct Attachment {
  Snowflake id = 0;
  std::string filename;
  std::string contentType;
  std::optional<std::string> description;
  std::uint64_t flags = 0;
  std::optional<std::pair<int, int>> size;  // width and height of an image
  std::optional<double> durationSecs;
  std::optional<std::string> waveform;
  std::shared_ptr<const std::string> bytes;
};

// The emoji of a reaction: a custom emoji has an id, a standard one only its name.
struct ReactionEmoji {
  std::optional<Snowflake> id;
  std::string name;
  bool animated = false;

  // Custom emoji are the same when their ids are, standard ones when their names are.
  [[nodiscard]] bool sameAs(const ReactionEmoji& other) const {
    if (id || other.id) return id == other.id;
    return name == other.name;
  }
};

// One emoji's reactions on a message.
struct Reaction {
  ReactionEmoji emoji;
  std::vector<Snowflake> userIds;  // in the order they reacted
};

struct Message {
  Snowflake id = 0;
  Snowflake channelId = 0;
  Snowflake authorId = 0;
  std::string content;
  std::optional<std::string> nonce;
  std::uint64_t flags = 0;
  std::optional<std::int64_t> editedAtMs;  // Unix milliseconds of the last edit
  std::optional<Snowflake> replyTo;        // the message of the same channel it answers
  std::vector<Attachment> attachments;
  std::vector<Snowflake> stickerIds;
  std::vector<Reaction> reactions;         // in the order each emoji was first added
  std::optional<std::int64_t> pinnedAtMs;  // Unix milliseconds of the pin, while pinned

  [[nodiscard]] const Reaction* reaction(const ReactionEmoji& emoji) const;
};

// A message as a create request describes it, read and checked.
struct NewMessage {
  std::string content;
  std::optional<std::string> nonce;
  std::uint64_t flags = 0;
  std::optional<Snowflake> replyTo;
  std::vector<Attachment> attachments;
  std::vector<Snowflake> stickerIds;
  // The body as sent, without its files.
  boost::json::object body;
};

// A message the service sends later for its author, at a local time in a named zone.
struct ScheduledMessage {
  Snowflake id = 0;
  Snowflake channelId = 0;
  Snowflake authorId = 0;
  std::int64_t scheduledAtMs = 0;  // Unix milliseconds
  std::string localAt;             // "2026-12-24T18:00" in `timezone`
  std::string timezone;
  std::int64_t createdAtMs = 0;
  NewMessage message;
};

// How the owner of a relationship sees its target.
enum class RelationshipType : int {
  Friend = 1,
  Blocked = 2,
  IncomingRequest = 3,
  OutgoingRequest = 4
};

struct Relationship {
  Snowflake targetId = 0;
  RelationshipType type = RelationshipType::Friend;
  std::string since;  // ISO-8601 time
  std::optional<std::string> nickname;
};

// How far a user has read a channel.
struct ReadState {
  Snowflake channelId = 0;
  std::optional<Snowflake> lastMessageId;
  int mentionCount = 0;
  std::optional<std::string> lastPinTimestamp;  // ISO-8601 time
};

// What the service keeps for a user beside the account: synchronised settings, per-guild
// notification settings, read states, notes on other users and pinned DMs. Settings travel
// as the wire objects they are; the instance only stores and serves them.
struct UserState {
  boost::json::object settings;
  boost::json::array guildSettings;
  std::vector<ReadState> readStates;
  std::map<Snowflake, std::string> notes;
  std::vector<Snowflake> pinnedDms;
};

struct Presence {
  Snowflake userId = 0;
  std::string status = "online";
  bool mobile = false;
  bool afk = false;
  boost::json::value customStatus;  // null or the wire object
};

// Which slice of a channel's history a read asks for.
struct MessagePage {
  enum class Anchor { Latest, Before, After, Around };
  Anchor anchor = Anchor::Latest;
  Snowflake cursor = 0;
  std::size_t limit = 50;
};

// The instance's whole state, in memory. Used from the server's single thread only.
class InstanceModel {
 public:
  void addUser(User user);
  void addGuild(Guild guild);
  void addChannel(Channel channel);
  void addMessage(Message message);
  // Registers a session by the SHA-256 of its token (seeded sessions arrive already hashed).
  void addSessionHash(std::string tokenHash, Snowflake userId);

  [[nodiscard]] const User* user(Snowflake id) const;
  [[nodiscard]] const User* userByEmail(std::string_view email) const;
  [[nodiscard]] const Guild* guild(Snowflake id) const;
  // A sticker of any guild, with the guild that holds it.
  [[nodiscard]] std::pair<const Guild*, const Sticker*> sticker(Snowflake id) const;
  [[nodiscard]] const Channel* channel(Snowflake id) const;

  [[nodiscard]] const User* userByUsername(std::string_view username) const;
  // A fresh id for a new account, added with `user` (whose id is replaced).
  const User& registerUser(User user);
  void setPasswordHash(Snowflake userId, std::string passwordHash);
  void setUserFlags(Snowflake userId, std::uint64_t flags);
  void setEmail(Snowflake userId, std::string email);
  void setVerified(Snowflake userId, bool verified);
  // Marks a matching unused backup code used; false when none matches.
  bool consumeBackupCode(Snowflake userId, std::string_view code);
  void replaceBackupCodes(Snowflake userId, std::vector<BackupCode> codes);

  [[nodiscard]] const User* userForToken(std::string_view token) const;
  [[nodiscard]] const AuthSession* sessionForToken(std::string_view token) const;
  // Opens a session for the user and returns its token; only the token's hash is kept.
  [[nodiscard]] std::string openSession(Snowflake userId,
                                        std::optional<ClientInfo> clientInfo = std::nullopt);
  void touchSession(std::string_view token);
  bool closeSession(std::string_view token);
  // Ends those of the user's sessions whose id hash is listed; returns how many ended.
  std::size_t closeSessions(Snowflake userId, const std::set<std::string, std::less<>>& idHashes);
  [[nodiscard]] std::vector<const AuthSession*> sessionsOf(Snowflake userId) const;

  [[nodiscard]] std::vector<const Guild*> guildsOf(Snowflake userId) const;
  // The guild's channels, in id order.
  [[nodiscard]] std::vector<const Channel*> channelsOf(Snowflake guildId) const;
  // The user's private channels, without DMs the user closed.
  [[nodiscard]] std::vector<const Channel*> privateChannelsOf(Snowflake userId) const;
  [[nodiscard]] bool isMember(Snowflake userId, const Guild& guild) const;
  // Whether the user may see the channel and its messages: a recipient of a private channel, or
  // a member of the channel's guild with VIEW_CHANNEL there.
  [[nodiscard]] bool canRead(Snowflake userId, const Channel& channel) const;
  // The user's permissions in the channel (0 for private channels and non-members).
  [[nodiscard]] std::uint64_t permissionsIn(Snowflake userId, const Channel& channel) const;

  // Messages of the page, newest first.
  [[nodiscard]] std::vector<const Message*> messages(Snowflake channelId,
                                                     const MessagePage& page) const;
  [[nodiscard]] const Message* message(Snowflake channelId, Snowflake id) const;
  [[nodiscard]] std::optional<Snowflake> lastMessageId(Snowflake channelId) const;
  // The channel's pinned messages, the newest pin first.
  [[nodiscard]] std::vector<const Message*> pinnedMessages(Snowflake channelId) const;
  // Stores a new message with a fresh id and returns it.
  const Message& postMessage(Snowflake channelId, Snowflake authorId, std::string content,
                             std::optional<std::string> nonce, std::uint64_t flags,
                             std::optional<Snowflake> replyTo = std::nullopt,
                             std::vector<Attachment> attachments = {},  // ids given here
                             std::vector<Snowflake> stickerIds = {});
  // Messages waiting to be sent later, by id.
  [[nodiscard]] const std::map<Snowflake, ScheduledMessage>& scheduledMessages() const {
    return scheduled_;
  }
  // Stores it under a fresh id and returns it.
  const ScheduledMessage& addScheduledMessage(ScheduledMessage message);
  [[nodiscard]] ScheduledMessage* mutableScheduledMessage(Snowflake id);
  bool removeScheduledMessage(Snowflake id) { return scheduled_.erase(id) > 0; }
  // A file of a message of the channel, by its id.
  [[nodiscard]] const Attachment* attachment(Snowflake channelId, Snowflake attachmentId) const;
  // Where attachment addresses start: the media endpoint, "{origin}/media".
  void setMediaBase(std::string base) { mediaBase_ = std::move(base); }
  [[nodiscard]] const std::string& mediaBase() const { return mediaBase_; }

  // Changes of guilds, channels and messages. Callers validate; these only store. The pointers
  // stay valid until the entity is removed.
  [[nodiscard]] Guild* mutableGuild(Snowflake id);
  [[nodiscard]] Channel* mutableChannel(Snowflake id);
  [[nodiscard]] Message* mutableMessage(Snowflake channelId, Snowflake id);
  // Removes the guild with its channels and their messages.
  void removeGuild(Snowflake id);
  // Removes the channel with its messages.
  void removeChannel(Snowflake id);
  bool removeMessage(Snowflake channelId, Snowflake id);

  // Relationships as their owner sees them.
  [[nodiscard]] std::vector<const Relationship*> relationshipsOf(Snowflake userId) const;
  [[nodiscard]] const Relationship* relationship(Snowflake ownerId, Snowflake targetId) const;
  void setRelationship(Snowflake ownerId, Relationship relationship);
  bool removeRelationship(Snowflake ownerId, Snowflake targetId);

  [[nodiscard]] const UserState* userState(Snowflake userId) const;
  void setUserState(Snowflake userId, UserState state);
  [[nodiscard]] const Presence* presence(Snowflake userId) const;
  void setPresence(Presence presence);

  // A fresh id for the current time, greater than every id handed out before.
  [[nodiscard]] Snowflake nextId();

  // Called with the id hashes of sessions that ended (the gateway closes their sockets).
  void onSessionsEnded(std::function<void(const std::vector<std::string>&)> listener);

  [[nodiscard]] InstanceClock& clock() { return clock_; }
  [[nodiscard]] const InstanceClock& clock() const { return clock_; }

 private:
  std::string mediaBase_;
  std::map<Snowflake, User> users_;
  std::map<Snowflake, Guild> guilds_;
  std::map<Snowflake, Channel> channels_;
  std::map<Snowflake, std::map<Snowflake, Message>> messagesByChannel_;
  std::map<Snowflake, ScheduledMessage> scheduled_;
  std::unordered_map<std::string, AuthSession> sessionsByTokenHash_;
  std::map<Snowflake, std::map<Snowflake, Relationship>> relationships_;
  std::map<Snowflake, UserState> userStates_;
  std::map<Snowflake, Presence> presences_;
  Snowflake lastId_ = 0;
  std::function<void(const std::vector<std::string>&)> sessionsEnded_;
  InstanceClock clock_;
};

}  // namespace nerix::instance
