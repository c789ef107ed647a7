/*
 * Reads a guild sticker from its payload, tagging it with the guild id the caller passes, and
 * writes the short form that messages carry.
 */
#include "records/StickerRecord.hpp"

#include "lib/NerixError.hpp"
#include "records/RecordReader.hpp"

namespace nerix {

StickerRecord StickerRecord::fromJson(const boost::json::value& payload, Snowflake guildId) {
  const RecordReader reader(payload, "Sticker");
  StickerRecord sticker;
  sticker.id_ = reader.requireSnowflake("id");
  sticker.guildId_ = guildId;
  sticker.name_ = reader.requireString("name");
  // An empty name is refused as well as a missing one.
  if (sticker.name_.empty()) throw JsonTypeError("Sticker: name must not be empty");
  // Description and tags default to empty text, and animated defaults to false.
  sticker.description_ = reader.string("description").valueOr("");
  sticker.tags_ = reader.string("tags").valueOr("");
  sticker.animated_ = reader.boolean("animated").valueOr(false);
  return sticker;
}

boost::json::object StickerRecord::item() const {
  return boost::json::object{{"id", id_.toString()}, {"name", name_}, {"animated", animated_}};
}

}  // namespace nerix
