#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "lib/ChangeNotifier.hpp"
#include "lib/Clock.hpp"
#include "records/ChannelRecord.hpp"

namespace nerix {

class StorePersistence;

// The channel last selected in each guild ("@me" and "@favorites" count as guilds), and the
// channels visited recently.
class SelectedChannelStore {
 public:
  static constexpr std::size_t MAX_VISITS = 20;
  static constexpr std::size_t RECENT_CHANNELS = 12;

  struct Visit {
    Snowflake channelId;
    std::string guildId;
    std::int64_t timestamp = 0;
  };

  // `accessibleFavorites` lists the favourite channels the user can still open, in order.
  SelectedChannelStore(const Clock& clock, StorePersistence* persistence = nullptr,
                       std::function<std::vector<Snowflake>()> accessibleFavorites = {});
  ~SelectedChannelStore();
  SelectedChannelStore(const SelectedChannelStore&) = delete;
  SelectedChannelStore& operator=(const SelectedChannelStore&) = delete;

  // The route's guild part ("@me", "@favorites" or a guild id) and the channel selected for it.
  const std::optional<std::string>& currentGuildPart() const { return currentGuildPart_; }
  std::optional<Snowflake> currentChannelId() const;
  const std::map<std::string, Snowflake, std::less<>>& selectedChannelIds() const {
    return selectedChannelIds_;
  }
  std::optional<Snowflake> selectedChannelId(std::string_view guildPart) const;
  // The most recent visits first.
  std::vector<Snowflake> recentChannels() const;
  std::vector<Visit> recentChannelVisits() const;

  void selectChannel(const std::string& guildPart, std::optional<Snowflake> channelId);
  void deselectChannel();
  void clearGuildSelection(const std::string& guildPart);
  void handleChannelDelete(const ChannelRecord& channel);
  // Follows the route: its guild part and channel, when it names one.
  void handleRoute(const std::optional<std::string>& guildPart, std::optional<Snowflake> channelId);
  std::optional<Snowflake> getValidatedFavoritesChannel();

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  void recordVisit(const std::string& guildPart, Snowflake channelId);
  std::vector<Visit> visitsNewestFirst() const;

  const Clock& clock_;
  StorePersistence* persistence_;
  std::function<std::vector<Snowflake>()> accessibleFavorites_;
  std::optional<std::string> currentGuildPart_;
  std::map<std::string, Snowflake, std::less<>> selectedChannelIds_;
  std::vector<Visit> recentlyVisitedChannels_;
  ChangeNotifier changes_;
};

}  // namespace nerix
