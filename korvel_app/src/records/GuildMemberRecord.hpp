#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/GuildRecord.hpp"
#include "records/RecordContext.hpp"
#include "records/UserRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

// A user's membership of one guild. The user is shared with the user cache.
class GuildMemberRecord {
 public:
  // The member's user is the cached record when there is one; otherwise it is built from the
  // payload and cached.
  static GuildMemberRecord fromJson(const boost::json::value& payload, Snowflake guildId,
                                    const RecordContext& context);

  // Every member is a *value* update: present, non-null members replace.
  GuildMemberRecord withUpdates(const boost::json::value& partial,
                                const RecordContext& context) const;
  GuildMemberRecord withRoles(std::vector<Snowflake> roleIds) const;
  bool equals(const GuildMemberRecord& other) const;
  boost::json::object toJSON() const;

  const std::string& instanceId() const { return instanceId_; }
  Snowflake guildId() const { return guildId_; }
  const UserRecordPtr& user() const { return user_; }
  Snowflake userId() const { return user_->id(); }
  const std::optional<std::string>& nick() const { return nick_; }
  const std::optional<std::string>& avatar() const { return avatar_; }
  const std::optional<std::string>& banner() const { return banner_; }
  std::optional<std::int32_t> accentColor() const { return accentColor_; }
  // Sorted by id, without duplicates.
  const std::vector<Snowflake>& roles() const { return roles_; }
  bool hasRole(Snowflake roleId) const;
  std::optional<std::int64_t> joinedAt() const { return joinedAt_; }
  bool mute() const { return mute_; }
  bool deaf() const { return deaf_; }
  std::optional<std::int64_t> communicationDisabledUntil() const {
    return communicationDisabledUntil_;
  }
  std::int32_t profileFlags() const { return profileFlags_; }

  bool isAvatarUnset() const;
  bool isBannerUnset() const;
  bool isCurrentUser(Snowflake currentUserId) const { return userId() == currentUserId; }
  bool isTimedOut(std::int64_t nowMs) const;
  // The member's roles that exist in the guild, highest position first, ties by id.
  std::vector<GuildRoleRecordPtr> getSortedRoles(const GuildRecord& guild) const;
  // "rgb(r, g, b)" of the first coloured role, else of a coloured @everyone role; nullopt when
  // no role gives a colour.
  std::optional<std::string> getColorString(const GuildRecord& guild) const;

 private:
  GuildMemberRecord() = default;

  std::string instanceId_;
  Snowflake guildId_;
  UserRecordPtr user_;
  std::optional<std::string> nick_;
  std::optional<std::string> avatar_;
  std::optional<std::string> banner_;
  std::optional<std::int32_t> accentColor_;
  std::vector<Snowflake> roles_;
  std::optional<std::int64_t> joinedAt_;
  std::optional<std::int64_t> communicationDisabledUntil_;
  std::int32_t profileFlags_ = 0;
  bool mute_ = false;
  bool deaf_ = false;
};

using GuildMemberRecordPtr = std::shared_ptr<const GuildMemberRecord>;

}  // namespace nerix
