/*
 * Builds and updates user records from JSON payloads, keeping the members only the account owner
 * sees in a separate, shared PrivateFields block. fromJson and withUpdates both route private
 * members through applyPrivate, whose per-member rules decide whether null clears or is ignored,
 * and both drop the block when it ends up equal to a default one. withPrivateFieldsOf merges an
 * owner's block into another record. toJSON always writes the public members and writes the
 * private ones only when a block exists. The limit methods resolve per-user limits from the user's
 * traits.
 */
#include "records/UserRecord.hpp"

#include "constants/UserEnumerations.hpp"
#include "limits/LimitContext.hpp"
#include "limits/LimitResolution.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

namespace {

// The accessors return these by reference when a record has no private block, so callers always
// get a valid reference.
const JsonField<std::string> kAbsentString;
const JsonField<std::vector<std::string>> kAbsentList;
const std::optional<PendingBulkMessageDeletion> kNoDeletion;

// An empty list of required actions is stored as null.
JsonField<std::vector<std::string>> requiredActionsOf(const RecordReader& reader) {
  // An empty list is folded into null, so a record holding [] and one holding null compare equal.
  auto field = reader.strings("required_actions");
  if (field.hasValue() && field.value().empty()) return JsonField<std::vector<std::string>>::null();
  return field;
}

JsonField<std::optional<PendingBulkMessageDeletion>> pendingDeletionOf(const RecordReader& reader) {
  using Field = JsonField<std::optional<PendingBulkMessageDeletion>>;
  // Absent leaves the member untouched. Null yields a present nullopt, which clears a pending
  // deletion on update. An object is read with a nested context, so its errors name
  // "User.pending_bulk_message_deletion".
  const auto field = reader.object("pending_bulk_message_deletion");
  if (field.isAbsent()) return {};
  if (field.isNull()) return Field::of(std::nullopt);
  const RecordReader nested(*field.value(), reader.context() + ".pending_bulk_message_deletion");
  PendingBulkMessageDeletion deletion;
  // Missing members inside the object default to 0 rather than failing.
  deletion.scheduledAt = nested.time("scheduled_at").valueOr(0);
  deletion.channelCount = nested.integer("channel_count").valueOr(0);
  deletion.messageCount = nested.integer("message_count").valueOr(0);
  return Field::of(deletion);
}

// Applies the private members of a payload with each member's update rule; a fresh record
// starts from all members absent.
void applyPrivate(UserRecord::PrivateFields& fields, const RecordReader& reader) {
  // Account members such as email use the value rule, where null keeps a known value but marks an
  // unknown one as null. Profile members such as bio use the key rule, where null clears.
  updateValueField(fields.email, reader.string("email"));
  updateValueField(fields.emailBounced, reader.boolean("email_bounced"));
  updateKeyField(fields.bio, reader.string("bio"));
  updateKeyField(fields.banner, reader.string("banner"));
  updateKeyField(fields.bannerColor, reader.int32("banner_color"));
  updateKeyField(fields.pronouns, reader.string("pronouns"));
  updateKeyField(fields.accentColor, reader.int32("accent_color"));
  updateValueField(fields.mfaEnabled, reader.boolean("mfa_enabled"));
  updateKeyField(fields.phone, reader.string("phone"));
  updateValueField(fields.authenticatorTypes, reader.int32s("authenticator_types"));
  updateValueField(fields.verified, reader.boolean("verified"));
  updateValueField(fields.passwordLastChangedAt, reader.time("password_last_changed_at"));
  updateValueField(fields.nsfwAllowed, reader.boolean("nsfw_allowed"));
  updateValueField(fields.usedMobileClient, reader.boolean("used_mobile_client"));
  const auto deletion = pendingDeletionOf(reader);
  // Present null replaces the deletion with nullopt; absent leaves it unchanged.
  if (deletion.hasValue()) fields.pendingBulkMessageDeletion = deletion.value();
}

// A block with every member absent and no deletion equals a default one and is not kept.
bool isEmpty(const UserRecord::PrivateFields& fields) {
  return fields.equals(UserRecord::PrivateFields{});
}

}  // namespace

bool UserRecord::PrivateFields::equals(const PrivateFields& other) const {
  return sameField(email, other.email) && sameField(emailBounced, other.emailBounced) &&
         sameField(bio, other.bio) && sameField(banner, other.banner) &&
         sameField(bannerColor, other.bannerColor) && sameField(pronouns, other.pronouns) &&
         sameField(accentColor, other.accentColor) && sameField(mfaEnabled, other.mfaEnabled) &&
         sameField(phone, other.phone) && sameField(authenticatorTypes, other.authenticatorTypes) &&
         sameField(verified, other.verified) &&
         sameField(passwordLastChangedAt, other.passwordLastChangedAt) &&
         sameField(requiredActions, other.requiredActions) &&
         sameField(nsfwAllowed, other.nsfwAllowed) &&
         sameField(usedMobileClient, other.usedMobileClient) &&
         pendingBulkMessageDeletion == other.pendingBulkMessageDeletion;
}

UserRecord UserRecord::fromJson(const boost::json::value& payload, std::string instanceId) {
  const RecordReader reader(payload, "User");
  UserRecord user;
  user.instanceId_ = std::move(instanceId);
  user.id_ = reader.requireSnowflake("id");
  user.username_ = reader.requireString("username");
  // avatar_color below keeps all three states, so toJSON can leave it out when the payload did.
  user.discriminator_ = reader.string("discriminator").valueOr("0000");
  user.globalName_ = reader.string("global_name").optional();
  user.avatar_ = reader.string("avatar").optional();
  user.avatarColor_ = reader.int32("avatar_color");
  user.bot_ = reader.boolean("bot").valueOr(false);
  user.system_ = reader.boolean("system").valueOr(false);
  user.flags_ = reader.int32("flags").valueOr(0);
  user.traits_ = reader.strings("traits").valueOr({});
  PrivateFields fields;
  applyPrivate(fields, reader);
  // Required actions are set outside applyPrivate because of the empty-list rule and the
  // update-time clearing in withUpdates.
  fields.requiredActions = requiredActionsOf(reader);
  // A payload without any private member leaves private_ null.
  if (!isEmpty(fields)) user.private_ = std::make_shared<const PrivateFields>(std::move(fields));
  return user;
}

UserRecord UserRecord::withUpdates(const boost::json::value& partial,
                                   bool clearMissingOptionalFields) const {
  const RecordReader reader(partial, "User update");
  UserRecord next = *this;
  // Even id and username can change; each takes a present non-null value and ignores null.
  updateValue(next.id_, reader.snowflake("id"));
  updateValue(next.username_, reader.string("username"));
  updateValue(next.discriminator_, reader.string("discriminator"));
  updateKey(next.globalName_, reader.string("global_name"));
  updateKey(next.avatar_, reader.string("avatar"));
  updateKeyField(next.avatarColor_, reader.int32("avatar_color"));
  updateValue(next.bot_, reader.boolean("bot"));
  updateValue(next.system_, reader.boolean("system"));
  updateValue(next.flags_, reader.int32("flags"));
  updateValue(next.traits_, reader.strings("traits"));

  // The existing block is copied rather than modified, because copies of this record share it
  // through the pointer.
  PrivateFields fields = private_ ? *private_ : PrivateFields{};
  applyPrivate(fields, reader);
  // When required_actions is present it is replaced, with [] becoming null. When it is absent, it
  // is cleared to absent only if clearMissingOptionalFields is set; otherwise it is kept.
  if (reader.has("required_actions")) {
    fields.requiredActions = requiredActionsOf(reader);
  } else if (clearMissingOptionalFields) {
    fields.requiredActions = {};
  }
  // An update that leaves every private member absent drops the block entirely.
  next.private_ =
      isEmpty(fields) ? nullptr : std::make_shared<const PrivateFields>(std::move(fields));
  return next;
}

// Members set on this record win, and each absent one is taken from `owner`. For example, this
// record with bio "hi" and no verified member, merged with an owner holding bio "x" and verified
// true, keeps bio "hi" and gains verified true.
UserRecord UserRecord::withPrivateFieldsOf(const UserRecord& owner) const {
  UserRecord next = *this;
  // Without an owner block nothing changes; when this record has no block, the owner's block is
  // shared as is.
  if (!owner.private_) return next;
  if (!private_) {
    next.private_ = owner.private_;
    return next;
  }
  PrivateFields fields = *private_;
  const auto& kept = *owner.private_;
  const auto fill = [](auto& field, const auto& from) {
    if (field.isAbsent()) field = from;
  };
  fill(fields.email, kept.email);
  fill(fields.emailBounced, kept.emailBounced);
  fill(fields.bio, kept.bio);
  fill(fields.banner, kept.banner);
  fill(fields.bannerColor, kept.bannerColor);
  fill(fields.pronouns, kept.pronouns);
  fill(fields.accentColor, kept.accentColor);
  fill(fields.mfaEnabled, kept.mfaEnabled);
  fill(fields.phone, kept.phone);
  fill(fields.authenticatorTypes, kept.authenticatorTypes);
  fill(fields.verified, kept.verified);
  fill(fields.passwordLastChangedAt, kept.passwordLastChangedAt);
  fill(fields.requiredActions, kept.requiredActions);
  fill(fields.nsfwAllowed, kept.nsfwAllowed);
  fill(fields.usedMobileClient, kept.usedMobileClient);
  // Here nullopt counts as unset, so the owner's deletion fills it.
  if (!fields.pendingBulkMessageDeletion) {
    fields.pendingBulkMessageDeletion = kept.pendingBulkMessageDeletion;
  }
  next.private_ = std::make_shared<const PrivateFields>(std::move(fields));
  return next;
}

bool UserRecord::equals(const UserRecord& other) const {
  // Private blocks match when both are missing or both hold equal members. avatar_color is
  // compared by state too, so absent and null differ.
  const bool samePrivate = (!private_ && !other.private_) ||
                           (private_ && other.private_ && private_->equals(*other.private_));
  return instanceId_ == other.instanceId_ && id_ == other.id_ && username_ == other.username_ &&
         discriminator_ == other.discriminator_ && globalName_ == other.globalName_ &&
         avatar_ == other.avatar_ && sameField(avatarColor_, other.avatarColor_) &&
         bot_ == other.bot_ && system_ == other.system_ && flags_ == other.flags_ &&
         traits_ == other.traits_ && samePrivate;
}

boost::json::object UserRecord::toJSON() const {
  boost::json::object out;
  out["id"] = id_.toString();
  out["username"] = username_;
  out["discriminator"] = discriminator_;
  out["global_name"] = optionalToJson(globalName_);
  out["avatar"] = optionalToJson(avatar_);
  // An absent avatar_color is left out of the output; null is written as null.
  putField(out, "avatar_color", avatarColor_);
  out["bot"] = bot_;
  out["system"] = system_;
  out["flags"] = flags_;
  if (private_) {
    const auto& p = *private_;
    putField(out, "email", p.email);
    putField(out, "email_bounced", p.emailBounced);
    putField(out, "bio", p.bio);
    putField(out, "banner", p.banner);
    putField(out, "banner_color", p.bannerColor);
    putField(out, "pronouns", p.pronouns);
    putField(out, "accent_color", p.accentColor);
    putField(out, "mfa_enabled", p.mfaEnabled);
    putField(out, "phone", p.phone);
    putField(out, "authenticator_types", p.authenticatorTypes);
    putField(out, "verified", p.verified);
    // Written through timeToJson so the time goes out as ISO text rather than milliseconds; a null
    // time becomes JSON null.
    if (!p.passwordLastChangedAt.isAbsent()) {
      out["password_last_changed_at"] = timeToJson(p.passwordLastChangedAt.optional());
    }
    putField(out, "required_actions", p.requiredActions);
    putField(out, "nsfw_allowed", p.nsfwAllowed);
    putField(out, "used_mobile_client", p.usedMobileClient);
  }
  // Always written, as null when there is no deletion or no private block.
  const auto& deletion = pendingBulkMessageDeletion();
  if (deletion) {
    boost::json::object nested;
    nested["scheduled_at"] = timeToJson(deletion->scheduledAt);
    nested["channel_count"] = deletion->channelCount;
    nested["message_count"] = deletion->messageCount;
    out["pending_bulk_message_deletion"] = std::move(nested);
  } else {
    out["pending_bulk_message_deletion"] = nullptr;
  }
  // traits is always written as an array, empty when the user has none.
  out["traits"] = stringsToJson(traits_);
  return out;
}

const JsonField<std::string>& UserRecord::email() const {
  return private_ ? private_->email : kAbsentString;
}

const JsonField<std::vector<std::string>>& UserRecord::requiredActions() const {
  return private_ ? private_->requiredActions : kAbsentList;
}

const std::optional<PendingBulkMessageDeletion>& UserRecord::pendingBulkMessageDeletion() const {
  return private_ ? private_->pendingBulkMessageDeletion : kNoDeletion;
}

// An empty global name falls back to the username, the same as a missing one.
const std::string& UserRecord::displayName() const {
  return globalName_ && !globalName_->empty() ? *globalName_ : username_;
}

// Username "ana" with the default discriminator gives "ana#0000".
std::string UserRecord::tag() const {
  return username_ + "#" + discriminator_;
}

bool UserRecord::isStaff() const {
  return (flags_ & UserFlags::STAFF) != 0;
}

// An absent, null or empty email all mean unclaimed.
bool UserRecord::isClaimed() const {
  const auto& mail = email();
  return mail.hasValue() && !mail.value().empty();
}

// A developer override that returns a value wins outright. Otherwise the limit is resolved from
// config with the user's traits as context, and `fallback` is handed to resolveLimit.
double UserRecord::limit(const LimitConfig& config, const LimitOverride& developerOverride,
                         std::string_view key, double fallback) const {
  if (developerOverride) {
    if (const auto value = developerOverride(key)) return *value;
  }
  LimitContext context;
  context.traits.insert(traits_.begin(), traits_.end());
  return resolveLimit(config, key, fallback, context);
}

// Each max* method only fixes the key and the fallback passed to limit.
double UserRecord::maxGuilds(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_guilds", 100);
}
double UserRecord::maxMessageLength(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_message_length", 2000);
}
double UserRecord::maxAttachmentFileSize(const LimitConfig& c, const LimitOverride& o) const {
  // The fallback is the instance's value for everybody.
  return limit(c, o, "max_attachment_file_size",
               resolveLimit(c, "max_attachment_file_size", 26214400, LimitContext{}));
}
double UserRecord::maxAttachmentsPerMessage(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_attachments_per_message", 10);
}
double UserRecord::maxVoiceMessageDuration(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_voice_message_duration", 1200);
}
double UserRecord::maxBioLength(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_bio_length", 320);
}
double UserRecord::maxBookmarks(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_bookmarks", 50);
}
double UserRecord::maxFavoriteMemes(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_favorite_memes", 50);
}
double UserRecord::maxFavoriteMemeTags(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_favorite_meme_tags", 10);
}
double UserRecord::maxGroupDmRecipients(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_group_dm_recipients", 25);
}
double UserRecord::maxPrivateChannels(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_private_channels_per_user", 250);
}
double UserRecord::maxRelationships(const LimitConfig& c, const LimitOverride& o) const {
  return limit(c, o, "max_relationships", 1000);
}

}  // namespace nerix
