#pragma once

#include <boost/json/value.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// An emoji uploaded to a guild. Immutable.
class CustomEmojiRecord {
 public:
  // From an entry of a guild's `emojis`; throws JsonTypeError without an id or a name.
  static CustomEmojiRecord fromJson(const boost::json::value& payload, Snowflake guildId,
                                    std::string instanceId);

  const std::string& instanceId() const { return instanceId_; }
  Snowflake id() const { return id_; }
  Snowflake guildId() const { return guildId_; }
  const std::string& name() const { return name_; }
  // The name the markup uses (never disambiguated).
  const std::string& uniqueName() const { return name_; }
  // ":" name ":".
  std::string allNamesString() const { return ":" + name_ + ":"; }
  bool animated() const { return animated_; }
  bool available() const { return available_; }
  bool requireColons() const { return requireColons_; }
  bool managed() const { return managed_; }
  // Roles allowed to use it; empty for everyone.
  const std::vector<Snowflake>& roles() const { return roles_; }
  // Who uploaded it, when the service says.
  std::optional<Snowflake> userId() const { return userId_; }
  // Its image under the media endpoint: "emojis/" id ".webp", animated or not.
  std::string mediaPath() const { return "emojis/" + id_.toString() + ".webp"; }

  bool operator==(const CustomEmojiRecord&) const = default;

 private:
  CustomEmojiRecord() = default;

  std::string instanceId_;
  Snowflake id_;
  Snowflake guildId_;
  std::string name_;
  bool animated_ = false;
  bool available_ = true;
  bool requireColons_ = true;
  bool managed_ = false;
  std::vector<Snowflake> roles_;
  std::optional<Snowflake> userId_;
};

using CustomEmojiRecordPtr = std::shared_ptr<const CustomEmojiRecord>;

}  // namespace nerix
