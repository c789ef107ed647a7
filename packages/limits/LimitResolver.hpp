#pragma once

#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "limits/LimitContext.hpp"
#include "limits/LimitQuery.hpp"
#include "limits/LimitSources.hpp"

namespace nerix {

// The fallbacks of the per-user reads, also used by the batch read.
inline constexpr std::array<std::pair<std::string_view, double>, 11> USER_LIMIT_FALLBACKS{{
    {"max_guilds", 100},
    {"max_message_length", 2000},
    {"max_attachments_per_message", 10},
    {"max_attachment_file_size", 26214400},
    {"max_bio_length", 320},
    {"max_bookmarks", 50},
    {"max_favorite_memes", 50},
    {"max_favorite_meme_tags", 10},
    {"max_relationships", 1000},
    {"max_group_dm_recipients", 25},
    {"max_private_channels_per_user", 250},
}};

// Resolves limits for the current instance, user and selection.
class LimitResolver {
 public:
  explicit LimitResolver(LimitSources sources) : sources_(std::move(sources)) {}

  // A developer override of the key wins as it is; otherwise the key is resolved under the
  // current configuration for the context the query describes.
  double resolve(std::string_view key, double fallback, const LimitQuery& query = {}) const;

  // The query completed from the current state: the current user's traits unless the query
  // gives traits (empty ones dropped either way); the query's guild features, else those of the
  // guild it names, else those of the selected channel's guild, or of the selected guild when no
  // channel is selected.
  LimitContext buildContext(const LimitQuery& query) const;

  // The current user's record value when it is set and not zero, else the key resolved with its
  // fallback from USER_LIMIT_FALLBACKS (0 for other keys).
  double currentUserLimit(std::string_view key) const;
  double maxGuilds() const { return currentUserLimit("max_guilds"); }
  double maxMessageLength() const { return currentUserLimit("max_message_length"); }
  double maxAttachmentsPerMessage() const {
    return currentUserLimit("max_attachments_per_message");
  }
  double maxAttachmentFileSize() const { return currentUserLimit("max_attachment_file_size"); }
  double maxBioLength() const { return currentUserLimit("max_bio_length"); }
  double maxBookmarks() const { return currentUserLimit("max_bookmarks"); }
  double maxFavoriteMemes() const { return currentUserLimit("max_favorite_memes"); }
  double maxFavoriteMemeTags() const { return currentUserLimit("max_favorite_meme_tags"); }
  double maxRelationships() const { return currentUserLimit("max_relationships"); }
  double maxGroupDmRecipients() const { return currentUserLimit("max_group_dm_recipients"); }
  double maxPrivateChannels() const { return currentUserLimit("max_private_channels_per_user"); }

  // Resolves each key with the caller's fallback for it, else its USER_LIMIT_FALLBACKS entry,
  // else 0.
  std::map<std::string, double, std::less<>> resolveBatch(
      std::span<const std::string> keys,
      const std::map<std::string, double, std::less<>>& fallbacks = {}) const;

 private:
  std::vector<std::string> contextGuildFeatures(const LimitQuery& query) const;

  LimitSources sources_;
};

// The per-user fallback of `key`; 0 for keys without one.
double userLimitFallback(std::string_view key);

}  // namespace nerix
