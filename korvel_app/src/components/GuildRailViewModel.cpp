/*
 * Builds the guild rail view again whenever the guild list or the navigation changes. snapshot
 * walks the organized guild list: plain guild entries become items, and folder entries wrap the
 * items of their guilds. The route's current selection marks which guild and which folder are
 * selected.
 */
#include "components/GuildRailViewModel.hpp"

#include "ClientCore.hpp"
#include "components/RouteSelection.hpp"
#include "components/ViewText.hpp"
#include "stores/GuildListStore.hpp"
#include "stores/RuntimeConfigStore.hpp"

namespace nerix {

// Both subscriptions only mark the view stale; the snapshot is rebuilt later from the current
// stores.
GuildRailViewModel::GuildRailViewModel(ClientCore& core, ViewSink& sink)
    : ViewModel("guildRail", core.scheduler(), sink), core_(core) {
  const auto changed = [this] { invalidate(); };
  guildList_ = core.guildList().subscribe(changed);
  navigation_ = core.subscribeToNavigation(changed);
}

boost::json::object GuildRailViewModel::snapshot() const {
  // The selection holds the guild id as text, so each guild id is compared through toString().
  const auto selection = RouteSelection::of(core_.navigation());
  const auto& media = core_.runtimeConfig().config().mediaEndpoint;
  const auto guildItem = [&](const GuildRecordPtr& guild) {
    boost::json::object item{{"kind", "guild"},
                             {"id", guild->id().toString()},
                             {"name", guild->name()},
                             {"initials", ViewText::initials(guild->name())},
                             {"color", ViewText::colorIndex(guild->id())},
                             {"selected", selection.guildId == guild->id().toString()},
                             {"unavailable", guild->unavailable()}};
    if (guild->icon()) {
      item["icon"] = ViewText::mediaUrl(media, "icons", guild->id(), *guild->icon(), 96);
    }
    return item;
  };
  boost::json::array items;
  for (const auto& entry : core_.guildList().getOrganizedGuildList()) {
    if (entry.type == GuildListStore::Entry::Type::Guild) {
      // A guild entry without a record is left out.
      if (entry.guild) items.push_back(guildItem(entry.guild));
      continue;
    }
    boost::json::array guilds;
    bool selected = false;
    for (const auto& guild : entry.guilds) {
      auto item = guildItem(guild);
      // A folder counts as selected when any guild inside it is selected.
      selected = selected || item.at("selected").as_bool();
      guilds.push_back(std::move(item));
    }
    boost::json::object folder{{"kind", "folder"},
                               {"id", std::to_string(entry.folder.id)},
                               {"selected", selected},
                               {"guilds", std::move(guilds)}};
    // Name and colour are sent only when the folder has them.
    if (entry.folder.name) folder["name"] = *entry.folder.name;
    if (entry.folder.color) folder["color"] = *entry.folder.color;
    items.push_back(std::move(folder));
  }
  return boost::json::object{{"homeSelected", selection.isHome()}, {"items", std::move(items)}};
}

}  // namespace nerix
