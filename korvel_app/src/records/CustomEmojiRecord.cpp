/*
 * Builds one guild emoji from an entry of a guild's emoji list.
 */
#include "records/CustomEmojiRecord.hpp"

#include "lib/NerixError.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

CustomEmojiRecord CustomEmojiRecord::fromJson(const boost::json::value& payload, Snowflake guildId,
                                              std::string instanceId) {
  const RecordReader reader(payload, "Emoji");
  CustomEmojiRecord emoji;
  emoji.instanceId_ = std::move(instanceId);
  emoji.id_ = reader.requireSnowflake("id");
  emoji.guildId_ = guildId;
  emoji.name_ = reader.requireString("name");
  // A name that is present but empty throws as well.
  if (emoji.name_.empty()) throw JsonTypeError("Emoji: name must not be empty");
  emoji.animated_ = reader.boolean("animated").valueOr(false);
  // Unlike the other flags, available and require_colons default to true when absent.
  emoji.available_ = reader.boolean("available").valueOr(true);
  emoji.requireColons_ = reader.boolean("require_colons").valueOr(true);
  emoji.managed_ = reader.boolean("managed").valueOr(false);
  emoji.roles_ = reader.snowflakes("roles").valueOr({});
  // The uploader is read only from a present user object; otherwise userId_ stays empty.
  if (const auto user = reader.object("user"); user.hasValue()) {
    emoji.userId_ = RecordReader(*user.value(), "Emoji user").snowflake("id").optional();
  }
  return emoji;
}

}  // namespace nerix
