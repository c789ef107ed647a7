#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "records/StickerRecord.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class GuildListStore;
struct RuntimeConfig;

// The stickers of the user's guilds, known from the gateway's guild data.
class StickerStore {
 public:
  // A guild's stickers as an event carries them, read beforehand.
  struct GuildStickers {
    Snowflake guildId;
    std::vector<StickerRecordPtr> stickers;
  };

  // `guildList` orders the guilds whose stickers a channel offers.
  explicit StickerStore(const GuildListStore& guildList);
  StickerStore(const StickerStore&) = delete;
  StickerStore& operator=(const StickerStore&) = delete;

  // A guild's stickers, by name.
  const std::vector<StickerRecordPtr>& getGuildStickers(Snowflake guildId) const;
  StickerRecordPtr getStickerById(Snowflake stickerId) const;
  // What a channel offers: the stickers of its guild first, then those of the user's other
  // guilds in the user's order.
  std::vector<StickerRecordPtr> getUsableStickers(std::optional<Snowflake> guildId) const;

  // A sticker's image under the instance's media endpoint.
  static std::string imageUrl(const RuntimeConfig& config, Snowflake stickerId, bool animated,
                              int size);

  // READY: every guild's stickers.
  void handleConnectionOpen(std::vector<GuildStickers> guilds);
  // GUILD_CREATE, GUILD_UPDATE carrying `stickers`, and GUILD_STICKERS_UPDATE.
  void handleGuildStickersUpdate(GuildStickers guild);
  void handleGuildDelete(Snowflake guildId);
  void clear();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void setGuild(GuildStickers guild);

  const GuildListStore& guildList_;
  std::unordered_map<Snowflake, std::vector<StickerRecordPtr>> guildStickers_;
  std::unordered_map<Snowflake, StickerRecordPtr> byId_;
  ChangeNotifier changes_;
};

}  // namespace nerix
