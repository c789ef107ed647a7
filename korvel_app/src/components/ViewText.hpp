#pragma once

#include <string>
#include <string_view>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// Small pieces of presentation the view models share.
struct ViewText {
  // Up to three initials of a name's words ("Compiler Club" → "CC"), for a missing icon.
  static std::string initials(std::string_view name);
  // A colour index (0–7) derived from an id, so a guild or user keeps its colour.
  static int colorIndex(Snowflake id);
  // An image of the instance's media endpoint ("avatars/<user>/<hash>.webp?size=N").
  static std::string mediaUrl(std::string_view mediaEndpoint, std::string_view kind,
                              Snowflake owner, std::string_view hash, int size);
};

}  // namespace nerix
