#pragma once

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// The profile members a user sets globally and may override per guild.
struct ProfileFields {
  std::optional<std::string> bio;
  std::optional<std::string> banner;
  std::optional<std::int32_t> bannerColor;
  std::optional<std::string> pronouns;
  std::optional<std::int32_t> accentColor;
  bool operator==(const ProfileFields&) const = default;
};

// A user's profile, seen globally or from one guild.
class ProfileRecord {
 public:
  // `guildId` is nullopt for the global profile.
  static ProfileRecord fromJson(const boost::json::value& payload, std::optional<Snowflake> guildId,
                                std::string instanceId);

  ProfileRecord withUpdates(const boost::json::value& partial) const;
  ProfileRecord withGuildId(std::optional<Snowflake> guildId) const;
  bool equals(const ProfileRecord& other) const;
  boost::json::object toJSON() const;

  const std::string& instanceId() const { return instanceId_; }
  Snowflake userId() const { return userId_; }
  std::optional<Snowflake> guildId() const { return guildId_; }
  const ProfileFields& userProfile() const { return userProfile_; }
  const std::optional<ProfileFields>& guildMemberProfile() const { return guildMemberProfile_; }
  std::optional<std::int32_t> timezoneOffset() const { return timezoneOffset_; }
  // Null when the payload had none.
  const std::shared_ptr<const boost::json::array>& mutualFriends() const { return mutualFriends_; }
  const std::shared_ptr<const boost::json::array>& mutualGuilds() const { return mutualGuilds_; }
  const std::shared_ptr<const boost::json::array>& connectedAccounts() const {
    return connectedAccounts_;
  }

  // The guild member profile over the user profile. `memberProfileFlags` are the guild member's
  // profile flags: a cleared per-guild banner hides the global one too.
  ProfileFields getEffectiveProfile(std::int32_t memberProfileFlags = 0) const;

 private:
  ProfileRecord() = default;

  std::string instanceId_;
  Snowflake userId_;
  std::optional<Snowflake> guildId_;
  ProfileFields userProfile_;
  std::optional<ProfileFields> guildMemberProfile_;
  std::optional<std::int32_t> timezoneOffset_;
  std::shared_ptr<const boost::json::array> mutualFriends_;
  std::shared_ptr<const boost::json::array> mutualGuilds_;
  std::shared_ptr<const boost::json::array> connectedAccounts_;
};

using ProfileRecordPtr = std::shared_ptr<const ProfileRecord>;

}  // namespace nerix
