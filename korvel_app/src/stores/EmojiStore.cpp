/*
 * Holds each guild's custom emoji, an id index over all of them and the user's skin tone, and
 * builds the name context used for lookup and markup. `setGuild` and `handleGuildDelete` keep
 * `guildEmojis_` and `byId_` in step. Every registry change goes through `changed()`, which drops
 * the cached context before notifying, so the next `getDisambiguatedEmojiContext` rebuilds it.
 * When persistence is given, the skin tone is restored through a persisted property. Both
 * restoring and setting the tone also push it to `UnicodeEmojis` as the default.
 */
#include "stores/EmojiStore.hpp"

#include <algorithm>
#include <array>
#include <boost/json/value.hpp>
#include <unordered_set>

#include "lib/NerixError.hpp"
#include "lib/StorageKeys.hpp"
#include "lib/StorePersistence.hpp"
#include "markdown_parser/UnicodeEmojis.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/RuntimeConfig.hpp"
#include "stores/RuntimeUrls.hpp"

namespace nerix {

namespace {

using markdown::UnicodeEmojis;

// U+1F3FB to U+1F3FF in UTF-8, tones 1 to 5.
constexpr std::array<std::string_view, 5> SKIN_TONES{"\xF0\x9F\x8F\xBB", "\xF0\x9F\x8F\xBC",
                                                     "\xF0\x9F\x8F\xBD", "\xF0\x9F\x8F\xBE",
                                                     "\xF0\x9F\x8F\xBF"};

// 1 to 5, or 0 for none.
int toneNumber(std::string_view modifier) {
  // Only an exact match counts. The third modifier gives 3, and an empty string or a modifier with
  // extra bytes gives 0.
  for (std::size_t i = 0; i < SKIN_TONES.size(); ++i) {
    if (SKIN_TONES[i] == modifier) return static_cast<int>(i) + 1;
  }
  return 0;
}

const std::vector<CustomEmojiRecordPtr>& noEmojis() {
  // A static empty vector lets `getGuildEmoji` return a reference for an unknown guild without
  // pointing at a temporary.
  static const std::vector<CustomEmojiRecordPtr> empty;
  return empty;
}

}  // namespace

std::string EmojiStore::ContextEmoji::allNamesString() const {
  // A custom emoji shows its context name, which may carry a "~N" suffix, between colons. A
  // Unicode emoji uses its precomputed string.
  if (custom) return ":" + name + ":";
  return unicode->allNamesString;
}

const EmojiStore::ContextEmoji* EmojiStore::DisambiguatedContext::findByName(
    std::string_view name) const {
  const auto found = byName.find(std::string(name));
  return found == byName.end() ? nullptr : &emojis[found->second];
}

const EmojiStore::ContextEmoji* EmojiStore::DisambiguatedContext::findById(Snowflake id) const {
  const auto found = byId.find(id);
  return found == byId.end() ? nullptr : &emojis[found->second];
}

EmojiStore::EmojiStore(const GuildListStore& guildList, StorePersistence* persistence)
    : guildList_(guildList), persistence_(persistence) {
  // Without persistence the tone starts empty and is never restored.
  if (!persistence_) return;
  std::vector<PersistedProperty> properties;
  properties.push_back({"skinTone", [this] { return boost::json::value(skinTone_); },
                        [this](const boost::json::value& saved) {
                          if (!saved.is_string()) throw JsonTypeError("skinTone: not a string");
                          const std::string tone(saved.get_string());
                          // A saved value that is not one of the five modifiers restores as no
                          // tone.
                          skinTone_ = toneNumber(tone) > 0 ? tone : std::string();
                          UnicodeEmojis::setDefaultSkinTone(skinTone_);
                        }});
  persistence_->registerStore(std::string(StorageKeys::EMOJI_STORE), changes_,
                              std::move(properties));
}

EmojiStore::~EmojiStore() {
  if (persistence_) persistence_->unregisterStore(StorageKeys::EMOJI_STORE);
}

std::vector<std::string> EmojiStore::categories() {
  std::vector<std::string> out{"custom"};
  const auto& unicode = UnicodeEmojis::getCategories();
  out.insert(out.end(), unicode.begin(), unicode.end());
  return out;
}

const std::vector<CustomEmojiRecordPtr>& EmojiStore::getGuildEmoji(Snowflake guildId) const {
  const auto found = guildEmojis_.find(guildId);
  return found == guildEmojis_.end() ? noEmojis() : found->second;
}

CustomEmojiRecordPtr EmojiStore::getEmojiById(Snowflake emojiId) const {
  const auto found = byId_.find(emojiId);
  return found == byId_.end() ? nullptr : found->second;
}

std::shared_ptr<const EmojiStore::DisambiguatedContext> EmojiStore::getDisambiguatedEmojiContext(
    std::optional<Snowflake> guildId) const {
  // Only one context is cached, so alternating between two guilds rebuilds it on each switch.
  if (cachedContext_ && cachedContext_->guildId == guildId) return cachedContext_;
  auto context = std::make_shared<DisambiguatedContext>();
  context->guildId = guildId;
  const auto& unicode = UnicodeEmojis::instance().all();
  context->emojis.reserve(unicode.size() + byId_.size());
  std::unordered_set<std::string> taken;
  // Unicode names are added first and unchanged, so a custom emoji never takes a Unicode emoji's
  // name.
  for (const auto& emoji : unicode) {
    context->byName.emplace(emoji.uniqueName, context->emojis.size());
    taken.insert(emoji.uniqueName);
    context->emojis.push_back(ContextEmoji{&emoji, nullptr, emoji.uniqueName});
  }
  const auto addGuild = [&](Snowflake id) {
    for (const auto& emoji : getGuildEmoji(id)) {
      std::string name = emoji->name();
      // Example: with "smile" already taken, a custom "smile" becomes "smile~1", and a second one
      // becomes "smile~2".
      for (int suffix = 1; taken.contains(name); ++suffix) {
        name = emoji->name() + "~" + std::to_string(suffix);
      }
      taken.insert(name);
      const auto index = context->emojis.size();
      context->byName.emplace(name, index);
      context->customByName.emplace(name, index);
      context->byId.emplace(emoji->id(), index);
      context->emojis.push_back(ContextEmoji{nullptr, emoji, std::move(name)});
    }
  };
  // The requested guild goes first, so its emoji get plain names before any other guild's emoji.
  if (guildId) addGuild(*guildId);
  // The other guilds in the user's order; guilds the list does not hold yet come last by id.
  std::unordered_set<Snowflake> added;
  if (guildId) added.insert(*guildId);
  for (const auto& guild : guildList_.guilds()) {
    // `insert(...).second` is false for a guild already added, so no guild is added twice.
    if (added.insert(guild->id()).second) addGuild(guild->id());
  }
  std::vector<Snowflake> rest;
  for (const auto& [id, emojis] : guildEmojis_) {
    if (!added.contains(id)) rest.push_back(id);
  }
  // Sorting makes the order of unlisted guilds stable, which the unordered map's iteration order
  // would not be.
  std::sort(rest.begin(), rest.end());
  for (const auto id : rest) addGuild(id);
  cachedContext_ = std::move(context);
  return cachedContext_;
}

std::string EmojiStore::getEmojiMarkdown(const ContextEmoji& emoji) const {
  if (emoji.custom) {
    // Example: an animated record named "wave" with id 5 gives "<a:wave:5>". The record's own name
    // is used, not the suffixed context name.
    return std::string("<") + (emoji.custom->animated() ? "a" : "") + ":" +
           emoji.custom->uniqueName() + ":" + emoji.custom->id().toString() + ">";
  }
  const auto tone = toneNumber(skinTone_);
  // The tone is added only to emoji that support skin tones; other emoji keep plain ":name:".
  if (emoji.unicode->hasDiversity && tone > 0) {
    return ":" + emoji.unicode->uniqueName + "::skin-tone-" + std::to_string(tone) + ":";
  }
  return ":" + emoji.unicode->uniqueName + ":";
}

void EmojiStore::setSkinTone(std::string modifier) {
  skinTone_ = toneNumber(modifier) > 0 ? std::move(modifier) : std::string();
  UnicodeEmojis::setDefaultSkinTone(skinTone_);
  changes_.notifyChanged();
}

std::string EmojiStore::imageUrl(const RuntimeConfig& config, Snowflake emojiId, bool animated,
                                 int size) {
  std::string path("emojis/");
  path.append(emojiId.toString()).append(".webp");
  return RuntimeUrls::squareImageUrl(config, path, size, animated);
}

void EmojiStore::setGuild(GuildEmojis guild) {
  // The guild's previous ids are removed first, so emoji missing from the new list leave `byId_`.
  if (const auto old = guildEmojis_.find(guild.guildId); old != guildEmojis_.end()) {
    for (const auto& emoji : old->second) byId_.erase(emoji->id());
  }
  for (const auto& emoji : guild.emojis) byId_[emoji->id()] = emoji;
  // Newest first.
  std::sort(guild.emojis.begin(), guild.emojis.end(),
            [](const auto& a, const auto& b) { return a->id() > b->id(); });
  guildEmojis_[guild.guildId] = std::move(guild.emojis);
}

void EmojiStore::handleConnectionOpen(std::vector<GuildEmojis> guilds) {
  // READY replaces everything, so emoji of guilds absent from the payload are dropped.
  guildEmojis_.clear();
  byId_.clear();
  for (auto& guild : guilds) setGuild(std::move(guild));
  changed();
}

void EmojiStore::handleGuildEmojis(GuildEmojis guild) {
  setGuild(std::move(guild));
  changed();
}

void EmojiStore::handleGuildDelete(Snowflake guildId) {
  const auto found = guildEmojis_.find(guildId);
  if (found == guildEmojis_.end()) return;
  for (const auto& emoji : found->second) byId_.erase(emoji->id());
  guildEmojis_.erase(found);
  changed();
}

void EmojiStore::clear() {
  guildEmojis_.clear();
  byId_.clear();
  changed();
}

void EmojiStore::changed() {
  // The context caches names derived from the registry, so it must be dropped on every registry
  // change.
  cachedContext_.reset();
  changes_.notifyChanged();
}

}  // namespace nerix
