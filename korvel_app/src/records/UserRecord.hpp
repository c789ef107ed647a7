#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/JsonField.hpp"
#include "limits/LimitConfig.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

struct PendingBulkMessageDeletion {
  std::int64_t scheduledAt = 0;  // Unix ms
  std::int64_t channelCount = 0;
  std::int64_t messageCount = 0;
  bool operator==(const PendingBulkMessageDeletion&) const = default;
};

// A user as the service describes it. Immutable: updates make a new record.
class UserRecord {
 public:
  // A developer override of a limit key; nullopt when there is none.
  using LimitOverride = std::function<std::optional<double>(std::string_view key)>;

  // Members only the current user's own payload carries. Kept behind one shared pointer so the
  // tens of thousands of other users pay nothing for them; absent members stay absent.
  struct PrivateFields {
    JsonField<std::string> email;
    JsonField<bool> emailBounced;
    JsonField<std::string> bio;
    JsonField<std::string> banner;
    JsonField<std::int32_t> bannerColor;
    JsonField<std::string> pronouns;
    JsonField<std::int32_t> accentColor;
    JsonField<bool> mfaEnabled;
    JsonField<std::string> phone;
    JsonField<std::vector<std::int32_t>> authenticatorTypes;
    JsonField<bool> verified;
    JsonField<std::int64_t> passwordLastChangedAt;
    // Null stands for an empty list.
    JsonField<std::vector<std::string>> requiredActions;
    JsonField<bool> nsfwAllowed;
    JsonField<bool> usedMobileClient;
    std::optional<PendingBulkMessageDeletion> pendingBulkMessageDeletion;

    bool equals(const PrivateFields& other) const;
  };

  // Throws JsonTypeError for a malformed payload.
  static UserRecord fromJson(const boost::json::value& payload, std::string instanceId);

  // `clearMissingOptionalFields` drops the required actions when the partial lacks them.
  UserRecord withUpdates(const boost::json::value& partial,
                         bool clearMissingOptionalFields = false) const;
  // This record with the private members it lacks taken from `owner`, a copy of the same user
  // that came with them. Public copies of the current user carry none and must not erase them.
  UserRecord withPrivateFieldsOf(const UserRecord& owner) const;
  bool equals(const UserRecord& other) const;
  boost::json::object toJSON() const;

  const std::string& instanceId() const { return instanceId_; }
  Snowflake id() const { return id_; }
  const std::string& username() const { return username_; }
  const std::string& discriminator() const { return discriminator_; }
  const std::optional<std::string>& globalName() const { return globalName_; }
  const std::optional<std::string>& avatar() const { return avatar_; }
  const JsonField<std::int32_t>& avatarColor() const { return avatarColor_; }
  bool bot() const { return bot_; }
  bool system() const { return system_; }
  std::int32_t flags() const { return flags_; }
  const std::vector<std::string>& traits() const { return traits_; }
  // Null for a user whose payload had none of the private members.
  const PrivateFields* privateFields() const { return private_.get(); }
  const JsonField<std::string>& email() const;
  const JsonField<std::vector<std::string>>& requiredActions() const;
  const std::optional<PendingBulkMessageDeletion>& pendingBulkMessageDeletion() const;

  const std::string& displayName() const;
  std::string tag() const;
  std::int64_t createdAt() const { return id_.timestamp(); }
  bool isStaff() const;
  bool isClaimed() const;
  bool hasPendingBulkMessageDeletion() const { return pendingBulkMessageDeletion().has_value(); }

  // Limits for this user under the instance's configuration, with the user's traits as context.
  // A developer override of the key wins as it is.
  double maxGuilds(const LimitConfig& config, const LimitOverride& developerOverride = {}) const;
  double maxMessageLength(const LimitConfig& config,
                          const LimitOverride& developerOverride = {}) const;
  double maxAttachmentFileSize(const LimitConfig& config,
                               const LimitOverride& developerOverride = {}) const;
  double maxAttachmentsPerMessage(const LimitConfig& config,
                                  const LimitOverride& developerOverride = {}) const;
  double maxVoiceMessageDuration(const LimitConfig& config,
                                 const LimitOverride& developerOverride = {}) const;
  double maxBioLength(const LimitConfig& config, const LimitOverride& developerOverride = {}) const;
  double maxBookmarks(const LimitConfig& config, const LimitOverride& developerOverride = {}) const;
  double maxFavoriteMemes(const LimitConfig& config,
                          const LimitOverride& developerOverride = {}) const;
  double maxFavoriteMemeTags(const LimitConfig& config,
                             const LimitOverride& developerOverride = {}) const;
  double maxGroupDmRecipients(const LimitConfig& config,
                              const LimitOverride& developerOverride = {}) const;
  double maxPrivateChannels(const LimitConfig& config,
                            const LimitOverride& developerOverride = {}) const;
  double maxRelationships(const LimitConfig& config,
                          const LimitOverride& developerOverride = {}) const;

 private:
  UserRecord() = default;
  double limit(const LimitConfig& config, const LimitOverride& developerOverride,
               std::string_view key, double fallback) const;

  std::string instanceId_;
  Snowflake id_;
  std::string username_;
  std::string discriminator_;
  std::optional<std::string> globalName_;
  std::optional<std::string> avatar_;
  JsonField<std::int32_t> avatarColor_;
  bool bot_ = false;
  bool system_ = false;
  std::int32_t flags_ = 0;
  std::vector<std::string> traits_;
  std::shared_ptr<const PrivateFields> private_;
};

using UserRecordPtr = std::shared_ptr<const UserRecord>;

}  // namespace nerix
