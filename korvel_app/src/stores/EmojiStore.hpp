#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "markdown_parser/UnicodeEmoji.hpp"
#include "records/CustomEmojiRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class GuildListStore;
class StorePersistence;
struct RuntimeConfig;

// Both kinds of emoji in one name space per guild: the built-in Unicode emoji and the custom
// emoji of the user's guilds, known from the gateway's guild data. Writes the markup of a chosen
// emoji and keeps the user's skin tone (saved under "EmojiStore").
class EmojiStore {
 public:
  // A guild's custom emoji as an event carries them, read beforehand (in any order).
  struct GuildEmojis {
    Snowflake guildId;
    std::vector<CustomEmojiRecordPtr> emojis;
  };

  // One emoji of a disambiguated context: a Unicode emoji or a custom emoji.
  struct ContextEmoji {
    const markdown::UnicodeEmoji* unicode = nullptr;
    CustomEmojiRecordPtr custom;
    // The name in this context: a taken name gets "~1", "~2", ….
    std::string name;

    bool isCustom() const { return custom != nullptr; }
    // The name markup uses.
    const std::string& uniqueName() const { return custom ? custom->name() : unicode->uniqueName; }
    std::string allNamesString() const;
  };

  // Every Unicode emoji, then the custom emoji of the guild, then those of the other guilds in
  // the user's guild-list order; names made unique.
  struct DisambiguatedContext {
    std::optional<Snowflake> guildId;
    std::vector<ContextEmoji> emojis;
    std::unordered_map<std::string, std::size_t> byName;
    std::unordered_map<Snowflake, std::size_t> byId;
    std::unordered_map<std::string, std::size_t> customByName;

    const ContextEmoji* findByName(std::string_view name) const;
    const ContextEmoji* findById(Snowflake id) const;
  };

  // `guildList` orders the other guilds of a context; `persistence`, when given, keeps the skin
  // tone across starts.
  explicit EmojiStore(const GuildListStore& guildList, StorePersistence* persistence = nullptr);
  ~EmojiStore();
  EmojiStore(const EmojiStore&) = delete;
  EmojiStore& operator=(const EmojiStore&) = delete;

  // "custom", then the Unicode categories.
  static std::vector<std::string> categories();

  // A guild's custom emoji, newest first.
  const std::vector<CustomEmojiRecordPtr>& getGuildEmoji(Snowflake guildId) const;
  CustomEmojiRecordPtr getEmojiById(Snowflake emojiId) const;
  // The context of a guild (none: private channels); the last one built is kept until emoji
  // change.
  std::shared_ptr<const DisambiguatedContext> getDisambiguatedEmojiContext(
      std::optional<Snowflake> guildId) const;
  // The markup that inserts `emoji`: "<a:name:id>", ":name::skin-tone-N:" or ":name:".
  std::string getEmojiMarkdown(const ContextEmoji& emoji) const;

  // The chosen skin-tone modifier (U+1F3FB to U+1F3FF), empty for none.
  const std::string& skinTone() const { return skinTone_; }
  // A modifier outside the five is taken as none.
  void setSkinTone(std::string modifier);

  // The image of a custom emoji under the instance's media endpoint, lossless.
  static std::string imageUrl(const RuntimeConfig& config, Snowflake emojiId, bool animated,
                              int size);

  // READY: every guild's emoji.
  void handleConnectionOpen(std::vector<GuildEmojis> guilds);
  // GUILD_CREATE, GUILD_UPDATE carrying `emojis`, and GUILD_EMOJIS_UPDATE.
  void handleGuildEmojis(GuildEmojis guild);
  void handleGuildDelete(Snowflake guildId);
  void clear();

  // Observers hear every change of the registry (the picker re-renders).
  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void setGuild(GuildEmojis guild);
  void changed();

  const GuildListStore& guildList_;
  StorePersistence* persistence_;
  std::unordered_map<Snowflake, std::vector<CustomEmojiRecordPtr>> guildEmojis_;
  std::unordered_map<Snowflake, CustomEmojiRecordPtr> byId_;
  mutable std::shared_ptr<const DisambiguatedContext> cachedContext_;
  std::string skinTone_;
  ChangeNotifier changes_;
};

}  // namespace nerix
