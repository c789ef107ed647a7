#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "lib/ChangeNotifier.hpp"
#include "snowflake/Snowflake.hpp"

namespace nerix {

class StorePersistence;

// The guild the current route shows, the one shown before it, and a counter that tells views a
// selection happened even when the guild stayed the same.
class SelectedGuildStore {
 public:
  // Restores `lastSelectedGuildId` from, and saves it to, `persistence` when one is given.
  explicit SelectedGuildStore(StorePersistence* persistence = nullptr);
  ~SelectedGuildStore();
  SelectedGuildStore(const SelectedGuildStore&) = delete;
  SelectedGuildStore& operator=(const SelectedGuildStore&) = delete;

  std::optional<Snowflake> selectedGuildId() const { return selectedGuildId_; }
  std::optional<Snowflake> lastSelectedGuildId() const { return lastSelectedGuildId_; }
  std::uint64_t selectionNonce() const { return selectionNonce_; }

  void selectGuild(Snowflake guildId);
  void deselectGuild();
  void syncCurrentGuild();
  // Follows the route's guild part: a real guild id selects it; "@me", "@favorites" or none
  // clear the selection.
  void handleRouteGuild(const std::optional<std::string>& guildPart);

  [[nodiscard]] ChangeNotifier::Subscription subscribe(ChangeNotifier::Listener listener) {
    return changes_.subscribe(std::move(listener));
  }

 private:
  StorePersistence* persistence_;
  std::optional<Snowflake> selectedGuildId_;
  std::optional<Snowflake> lastSelectedGuildId_;
  std::uint64_t selectionNonce_ = 0;
  ChangeNotifier changes_;
};

}  // namespace nerix
