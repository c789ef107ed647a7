#pragma once

#include "components/ViewModel.hpp"
#include "lib/ChangeNotifier.hpp"

namespace nerix {

class ClientCore;

// The guild rail: home first, then the guilds in the user's folder order, folders with their
// colour and name, the selected item marked.
//
// {"homeSelected", "items": [{"kind": "guild", "id", "name", "initials", "color", "icon"?,
//   "selected", "unavailable"} | {"kind": "folder", "id", "name"?, "color"?, "selected",
//   "guilds": [guild…]}]}
class GuildRailViewModel final : public ViewModel {
 public:
  GuildRailViewModel(ClientCore& core, ViewSink& sink);
  boost::json::object snapshot() const override;

 private:
  ClientCore& core_;
  ChangeNotifier::Subscription guildList_;
  ChangeNotifier::Subscription navigation_;
};

}  // namespace nerix
