/*
 * Defines the built-in catalogue of limit keys: each entry pairs a key with its scope, unit, base
 * value, developer-view category and description, and findLimitKey looks entries up by exact key.
 * Resolution starts from an entry's base value and, for scopes other than Guild, raises it to the
 * largest valid value of the matching rules. A base value is therefore a floor that rules cannot
 * lower. Every value in the table is a non-negative whole number, so it passes resolveLimit's
 * rounding down and negative check unchanged.
 */
#pragma once

#include <array>
#include <string_view>

namespace nerix {

// Whom a limit is about: what a user may do, a guild, or both. Rules raise only user and both
// limits; guild limits keep their base value on the client.
enum class LimitScope { User, Guild, Both };

// Toggles are 1 for on and 0 for off.
enum class LimitUnit { Count, Bytes, Toggle };

// One row of LIMIT_KEYS; every member is a literal or an enumerator, so whole tables of these can
// be built and searched at compile time.
struct LimitKeyDefinition {
  // Matched by exact, case-sensitive comparison in findLimitKey; a key that differs in any
  // character resolves to the caller's fallback.
  std::string_view key;
  // resolveLimit consults rules only when this is not Guild, so a Guild key always resolves to
  // baseValue.
  LimitScope scope;
  // Bytes values are plain byte counts: avatar_max_size's 10485760 is 10 × 1024 × 1024.
  LimitUnit unit;
  // The value before any rule applies. Rules combine by maximum, so a toggle with base 1 such as
  // feature_custom_notification_sounds stays on whatever the rules say. max_created_packs, at 0,
  // stays zero until a matching rule raises it.
  double baseValue;
  std::string_view category;  // groups keys in the developer view
  // Neither resolveLimit nor findLimitKey reads this text.
  std::string_view meaning;
};

// Category names for the developer view; every category used in LIMIT_KEYS is one of these seven.
inline constexpr std::array<std::string_view, 7> LIMIT_CATEGORIES{
    "messages", "guilds", "channels", "expressions", "files", "social", "features"};

// The built-in base table, in canonical key order. Rules from the instance can only raise these
// values.
inline constexpr std::array<LimitKeyDefinition, 45> LIMIT_KEYS{{
    {"avatar_max_size", LimitScope::User, LimitUnit::Bytes, 10485760, "files",
     "Maximum file size for avatar uploads"},
    {"emoji_max_size", LimitScope::Guild, LimitUnit::Bytes, 393216, "expressions",
     "Maximum file size for emoji uploads"},
    {"feature_animated_avatar", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Allow animated avatar uploads"},
    {"feature_animated_banner", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Allow animated banner uploads"},
    {"feature_custom_discriminator", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Allow custom discriminator selection"},
    {"feature_custom_notification_sounds", LimitScope::User, LimitUnit::Toggle, 1, "features",
     "Allow custom notification sounds"},
    {"feature_early_access", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Access to beta features"},
    {"feature_global_expressions", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Use expressions across all guilds"},
    {"feature_higher_video_quality", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Access to higher video streaming quality"},
    {"feature_per_guild_profiles", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Different profile per guild"},
    {"feature_voice_entrance_sounds", LimitScope::User, LimitUnit::Toggle, 0, "features",
     "Play sound when joining voice"},
    {"max_attachments_per_message", LimitScope::Both, LimitUnit::Count, 10, "messages",
     "Maximum number of file attachments per message"},
    {"max_bio_length", LimitScope::User, LimitUnit::Count, 320, "social",
     "Maximum characters in user bio"},
    {"max_bookmarks", LimitScope::User, LimitUnit::Count, 50, "social",
     "Maximum bookmarked messages"},
    {"max_channels_per_category", LimitScope::Guild, LimitUnit::Count, 50, "channels",
     "Maximum channels per category"},
    {"max_created_packs", LimitScope::User, LimitUnit::Count, 0, "expressions",
     "Maximum expression packs a user can create"},
    {"max_custom_backgrounds", LimitScope::User, LimitUnit::Count, 1, "files",
     "Maximum custom profile backgrounds"},
    {"max_embeds_per_message", LimitScope::Both, LimitUnit::Count, 10, "messages",
     "Maximum number of embeds per message"},
    {"max_favorite_meme_tags", LimitScope::User, LimitUnit::Count, 10, "social",
     "Maximum meme tags to track"},
    {"max_favorite_memes", LimitScope::User, LimitUnit::Count, 50, "social",
     "Maximum favorited memes"},
    {"max_group_dm_recipients", LimitScope::User, LimitUnit::Count, 25, "social",
     "Maximum users per group DM"},
    {"max_group_dms_per_user", LimitScope::User, LimitUnit::Count, 150, "social",
     "Maximum group DMs a user can own"},
    {"max_guild_channels", LimitScope::Guild, LimitUnit::Count, 500, "channels",
     "Maximum channels per guild"},
    {"max_guild_emojis_animated_more", LimitScope::Guild, LimitUnit::Count, 250, "expressions",
     "Maximum animated emojis with MORE_EMOJI feature"},
    {"max_guild_emojis_animated", LimitScope::Guild, LimitUnit::Count, 50, "expressions",
     "Maximum animated emojis per guild"},
    {"max_guild_emojis_static_more", LimitScope::Guild, LimitUnit::Count, 250, "expressions",
     "Maximum static emojis with MORE_EMOJI feature"},
    {"max_guild_emojis_static", LimitScope::Guild, LimitUnit::Count, 50, "expressions",
     "Maximum static emojis per guild"},
    {"max_guild_invites", LimitScope::Guild, LimitUnit::Count, 1000, "guilds",
     "Maximum active invites per guild"},
    {"max_guild_members", LimitScope::Guild, LimitUnit::Count, 1000000, "guilds",
     "Maximum members per guild"},
    {"max_guild_roles", LimitScope::Guild, LimitUnit::Count, 250, "guilds",
     "Maximum roles per guild"},
    {"max_guild_stickers_more", LimitScope::Guild, LimitUnit::Count, 250, "expressions",
     "Maximum stickers with MORE_STICKERS feature"},
    {"max_guild_stickers", LimitScope::Guild, LimitUnit::Count, 50, "expressions",
     "Maximum stickers per guild"},
    {"max_guilds", LimitScope::User, LimitUnit::Count, 100, "guilds",
     "Maximum number of guilds a user can join"},
    {"max_installed_packs", LimitScope::User, LimitUnit::Count, 0, "expressions",
     "Maximum expression packs a user can install"},
    {"max_attachment_file_size", LimitScope::Both, LimitUnit::Bytes, 26214400, "files",
     "Maximum size of each attachment file"},
    {"max_message_length", LimitScope::Both, LimitUnit::Count, 2000, "messages",
     "Maximum number of characters per message"},
    {"max_pack_expressions", LimitScope::Guild, LimitUnit::Count, 200, "expressions",
     "Maximum expressions per pack"},
    {"max_private_channels_per_user", LimitScope::User, LimitUnit::Count, 250, "social",
     "Maximum DM channels per user"},
    {"max_reactions_per_message", LimitScope::Guild, LimitUnit::Count, 30, "messages",
     "Maximum distinct reactions per message"},
    {"max_relationships", LimitScope::User, LimitUnit::Count, 1000, "social",
     "Maximum friends/blocked users"},
    {"max_users_per_message_reaction", LimitScope::Guild, LimitUnit::Count, 5000, "messages",
     "Maximum users who can use the same reaction on a message"},
    {"max_voice_message_duration", LimitScope::Both, LimitUnit::Count, 1200, "messages",
     "Maximum duration in seconds for voice message recordings"},
    {"max_webhooks_per_channel", LimitScope::Guild, LimitUnit::Count, 15, "channels",
     "Maximum webhooks per channel"},
    {"max_webhooks_per_guild", LimitScope::Guild, LimitUnit::Count, 1000, "channels",
     "Maximum webhooks per guild"},
    {"sticker_max_size", LimitScope::Guild, LimitUnit::Bytes, 524288, "expressions",
     "Maximum file size for sticker uploads"},
}};

// The definition of `key`; nullptr for keys outside the table.
constexpr const LimitKeyDefinition* findLimitKey(std::string_view key) {
  // Linear scan over the 45 entries; the first entry whose key matches wins. The returned pointer
  // refers into the static table, so it stays valid for the whole program.
  for (const auto& definition : LIMIT_KEYS) {
    if (definition.key == key) return &definition;
  }
  // resolveLimit treats nullptr as an unknown key and returns its fallback.
  return nullptr;
}

}  // namespace nerix
