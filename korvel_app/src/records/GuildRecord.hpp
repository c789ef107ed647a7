#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/GuildRoleRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class RecordReader;

// A guild and its roles. Immutable: updates and role changes make a new record; roles are shared
// between the records that derive from one another.
class GuildRecord {
 public:
  // Emoji and sticker slots without a limit.
  static constexpr std::int32_t UNLIMITED = -1;

  // From a guild payload; its `roles` may be a list or a map of role payloads.
  static GuildRecord fromJson(const boost::json::value& payload, std::string instanceId);
  // From the gateway's guild entry: guild members in `properties`, the role list in `roles`,
  // `joined_at` and `unavailable` at the top level.
  static GuildRecord fromGuildReadyData(const boost::json::value& readyData,
                                        std::string instanceId);

  GuildRecord withUpdates(const boost::json::value& partial) const;
  bool equals(const GuildRecord& other) const;
  boost::json::object toJSON() const;

  // Roles in the guild's own order: as the service listed them, a new role last. Role hierarchy
  // ranks equal positions by this order.
  const std::vector<GuildRoleRecordPtr>& roles() const { return roles_; }
  GuildRoleRecordPtr getRole(Snowflake roleId) const;
  // The role's place in the guild's order; nullopt for a role the guild does not have.
  std::optional<std::size_t> roleOrder(Snowflake roleId) const;
  GuildRecord withRoles(std::vector<GuildRoleRecordPtr> roles) const;
  GuildRecord addRole(GuildRoleRecordPtr role) const;
  GuildRecord removeRole(Snowflake roleId) const;
  // Replaces a role that exists; otherwise the record is returned unchanged.
  GuildRecord updateRole(GuildRoleRecordPtr role) const;

  const std::string& instanceId() const { return instanceId_; }
  Snowflake id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::optional<std::string>& icon() const { return icon_; }
  const std::optional<std::string>& banner() const { return banner_; }
  std::optional<std::int32_t> bannerWidth() const { return bannerWidth_; }
  std::optional<std::int32_t> bannerHeight() const { return bannerHeight_; }
  const std::optional<std::string>& splash() const { return splash_; }
  std::optional<std::int32_t> splashWidth() const { return splashWidth_; }
  std::optional<std::int32_t> splashHeight() const { return splashHeight_; }
  std::int32_t splashCardAlignment() const { return splashCardAlignment_; }
  const std::optional<std::string>& embedSplash() const { return embedSplash_; }
  std::optional<std::int32_t> embedSplashWidth() const { return embedSplashWidth_; }
  std::optional<std::int32_t> embedSplashHeight() const { return embedSplashHeight_; }
  // Sorted and without duplicates.
  const std::vector<std::string>& features() const { return features_; }
  bool hasFeature(std::string_view feature) const;
  const std::optional<std::string>& vanityURLCode() const { return vanityURLCode_; }
  std::optional<Snowflake> ownerId() const { return ownerId_; }
  std::optional<Snowflake> systemChannelId() const { return systemChannelId_; }
  std::int32_t systemChannelFlags() const { return systemChannelFlags_; }
  std::optional<Snowflake> rulesChannelId() const { return rulesChannelId_; }
  std::optional<Snowflake> afkChannelId() const { return afkChannelId_; }
  std::int32_t afkTimeout() const { return afkTimeout_; }
  std::int32_t verificationLevel() const { return verificationLevel_; }
  std::int32_t mfaLevel() const { return mfaLevel_; }
  std::int32_t nsfwLevel() const { return nsfwLevel_; }
  std::int32_t explicitContentFilter() const { return explicitContentFilter_; }
  std::int32_t defaultMessageNotifications() const { return defaultMessageNotifications_; }
  std::int32_t disabledOperations() const { return disabledOperations_; }
  const std::optional<std::string>& joinedAt() const { return joinedAt_; }
  const std::optional<std::string>& messageHistoryCutoff() const { return messageHistoryCutoff_; }
  bool unavailable() const { return unavailable_; }
  std::int64_t memberCount() const { return memberCount_; }

  std::int64_t createdAt() const { return id_.timestamp(); }
  bool isOwner(std::optional<Snowflake> userId) const;
  std::int32_t maxStaticEmojis() const;
  std::int32_t maxAnimatedEmojis() const;
  std::int32_t maxStickers() const;
  bool isLargeGuild() const;
  std::int32_t effectiveMessageNotifications() const;
  bool isNotificationOverrideActive() const;

 private:
  GuildRecord() = default;
  void applyProperties(const RecordReader& reader, bool building);
  std::int32_t slots(std::string_view more, std::string_view unlimited) const;

  std::string instanceId_;
  Snowflake id_;
  std::string name_;
  std::optional<std::string> icon_;
  std::optional<std::string> banner_;
  std::optional<std::int32_t> bannerWidth_;
  std::optional<std::int32_t> bannerHeight_;
  std::optional<std::string> splash_;
  std::optional<std::int32_t> splashWidth_;
  std::optional<std::int32_t> splashHeight_;
  std::int32_t splashCardAlignment_ = 0;
  std::optional<std::string> embedSplash_;
  std::optional<std::int32_t> embedSplashWidth_;
  std::optional<std::int32_t> embedSplashHeight_;
  std::vector<std::string> features_;
  std::optional<std::string> vanityURLCode_;
  std::optional<Snowflake> ownerId_;
  std::optional<Snowflake> systemChannelId_;
  std::int32_t systemChannelFlags_ = 0;
  std::optional<Snowflake> rulesChannelId_;
  std::optional<Snowflake> afkChannelId_;
  std::int32_t afkTimeout_ = 0;
  void setRoles(std::vector<GuildRoleRecordPtr> roles);

  std::vector<GuildRoleRecordPtr> roles_;
  // (id, index into roles_), sorted by id for lookups.
  std::vector<std::pair<Snowflake, std::size_t>> roleIndex_;
  std::int32_t verificationLevel_ = 0;
  std::int32_t mfaLevel_ = 0;
  std::int32_t nsfwLevel_ = 0;
  std::int32_t explicitContentFilter_ = 0;
  std::int32_t defaultMessageNotifications_ = 0;
  std::int32_t disabledOperations_ = 0;
  std::optional<std::string> joinedAt_;
  std::optional<std::string> messageHistoryCutoff_;
  bool unavailable_ = false;
  std::int64_t memberCount_ = 0;
};

using GuildRecordPtr = std::shared_ptr<const GuildRecord>;

}  // namespace nerix
