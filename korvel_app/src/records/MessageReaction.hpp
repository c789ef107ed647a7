#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "snowflake/Snowflake.hpp"

namespace nerix {

// The emoji of a reaction: a custom emoji has an id, a standard one only its name.
struct ReactionEmoji {
  std::optional<Snowflake> id;
  std::string name;
  bool animated = false;

  // Custom emoji are the same when their ids are; standard ones when their names are.
  bool sameEmoji(const ReactionEmoji& other) const {
    if (id || other.id) return id && other.id && *id == *other.id;
    return name == other.name;
  }
  bool operator==(const ReactionEmoji&) const = default;
};

struct MessageReaction {
  ReactionEmoji emoji;
  std::int64_t count = 0;
  // Absent unless the current user reacted.
  std::optional<bool> me;
  std::optional<bool> meBurst;
  bool operator==(const MessageReaction&) const = default;
};

}  // namespace nerix
