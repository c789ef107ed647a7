#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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

struct Guild {
  Snowflake id = 0;
  std::string name;
  Snowflake ownerId = 0;
  std::vector<Snowflake> memberIds;
  std::vector<std::string> features;
};

struct Channel {
  Snowflake id = 0;
  std::optional<Snowflake> guildId;  // absent for private channels
  ChannelType type = ChannelType::GuildText;
  std::string name;
  std::optional<std::string> topic;
  int position = 0;
  std::optional<Snowflake> parentId;
  std::vector<Snowflake> recipientIds;  // private channels only
};

struct Message {
  Snowflake id = 0;
  Snowflake channelId = 0;
  Snowflake authorId = 0;
  std::string content;
  std::optional<std::string> nonce;
  std::uint64_t flags = 0;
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
  [[nodiscard]] const Channel* channel(Snowflake id) const;

  [[nodiscard]] const User* userByUsername(std::string_view username) const;
  // A fresh id for a new account, added with `user` (whose id is replaced).
  const User& registerUser(User user);
  void setPasswordHash(Snowflake userId, std::string passwordHash);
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
  [[nodiscard]] std::vector<const Channel*> channelsOf(Snowflake guildId) const;
  [[nodiscard]] std::vector<const Channel*> privateChannelsOf(Snowflake userId) const;
  [[nodiscard]] bool isMember(Snowflake userId, const Guild& guild) const;
  [[nodiscard]] bool canRead(Snowflake userId, const Channel& channel) const;

  // Messages of the page, newest first.
  [[nodiscard]] std::vector<const Message*> messages(Snowflake channelId,
                                                     const MessagePage& page) const;
  [[nodiscard]] const Message* message(Snowflake channelId, Snowflake id) const;
  [[nodiscard]] std::optional<Snowflake> lastMessageId(Snowflake channelId) const;
  // Stores a new message with a fresh id and returns it.
  const Message& postMessage(Snowflake channelId, Snowflake authorId, std::string content,
                             std::optional<std::string> nonce, std::uint64_t flags);

  // A fresh id for the current time, greater than every id handed out before.
  [[nodiscard]] Snowflake nextId();

  // Called with every message posted from now on (the gateway dispatches it).
  void onMessagePosted(std::function<void(const Message&)> listener);
  // Called with the id hashes of sessions that ended (the gateway closes their sockets).
  void onSessionsEnded(std::function<void(const std::vector<std::string>&)> listener);

  [[nodiscard]] InstanceClock& clock() { return clock_; }
  [[nodiscard]] const InstanceClock& clock() const { return clock_; }

 private:
  std::map<Snowflake, User> users_;
  std::map<Snowflake, Guild> guilds_;
  std::map<Snowflake, Channel> channels_;
  std::map<Snowflake, std::map<Snowflake, Message>> messagesByChannel_;
  std::unordered_map<std::string, AuthSession> sessionsByTokenHash_;
  Snowflake lastId_ = 0;
  std::function<void(const Message&)> messagePosted_;
  std::function<void(const std::vector<std::string>&)> sessionsEnded_;
  InstanceClock clock_;
};

}  // namespace nerix::instance
