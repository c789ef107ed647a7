#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <memory>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// A sticker of a guild. Immutable.
class StickerRecord {
 public:
  // From an entry of a guild's `stickers`; throws JsonTypeError without an id or a name.
  static StickerRecord fromJson(const boost::json::value& payload, Snowflake guildId);

  Snowflake id() const { return id_; }
  Snowflake guildId() const { return guildId_; }
  const std::string& name() const { return name_; }
  const std::string& description() const { return description_; }
  const std::string& tags() const { return tags_; }
  bool animated() const { return animated_; }
  // What a message carries of it: {"id", "name", "animated"}.
  boost::json::object item() const;

  bool operator==(const StickerRecord&) const = default;

 private:
  StickerRecord() = default;

  Snowflake id_;
  Snowflake guildId_;
  std::string name_;
  std::string description_;
  std::string tags_;
  bool animated_ = false;
};

using StickerRecordPtr = std::shared_ptr<const StickerRecord>;

}  // namespace nerix
